/*
 * Sets a named object property from the reader's current text, converted to the property's
 * declared type first.
 */
#include "core/xmlpropertyreader.h"

#include "core/variantconversion.h"

#include <QMetaProperty>

namespace Zeta {

void XMLPropertyReader::read(QObject *object, QXmlStreamReader &reader, QString name)
{
    const QString text = reader.text().toString();
    const QByteArray propertyName = name.toLocal8Bit();
    const QMetaObject *meta = object->metaObject();
    const int index = meta->indexOfProperty(propertyName.constData());
    // Returning before readNext leaves the reader on the text token for the caller to skip.
    if (index < 0)
        return;
    const QVariant value = convertVariant(QVariant(text), meta->property(index).userType());
    object->setProperty(propertyName.constData(), value);
    reader.readNext();
}

} // namespace Zeta
