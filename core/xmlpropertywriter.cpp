/*
 * Writes each stored property of an object as its own text element.
 */
#include "core/xmlpropertywriter.h"

#include "core/variantconversion.h"

#include <QMetaProperty>

namespace Zeta {

void XMLPropertyWriter::write(QObject *object, QXmlStreamWriter &writer)
{
    const QMetaObject *meta = object->metaObject();
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (!property.isStored())
            continue;
        // Types other than sizes and rectangles fall back to QVariant's toString, so an int 5
        // writes "5"; types it cannot convert write empty text.
        const QString text = convertVariant(property.read(object), QMetaType::QString).toString();
        writer.writeStartElement(QString::fromLatin1(property.name()));
        writer.writeCharacters(text);
        writer.writeEndElement();
    }
}

} // namespace Zeta
