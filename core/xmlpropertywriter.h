#pragma once

#include <QObject>
#include <QXmlStreamWriter>

namespace Zeta {

// Writes the stored properties of an object as elements <name>text</name>,
// base classes first (objectName leads). The document around them is the
// caller's.
class XMLPropertyWriter
{
public:
    XMLPropertyWriter() = delete;

    static void write(QObject *object, QXmlStreamWriter &writer);
};

} // namespace Zeta
