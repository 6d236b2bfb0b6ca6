#pragma once

#include <QObject>
#include <QString>
#include <QXmlStreamReader>

namespace Zeta {

// Sets one property of an object from the element text the reader stands on.
class XMLPropertyReader
{
public:
    XMLPropertyReader() = delete;

    // The reader must stand on the element's character data. Sets the
    // property called name and moves the reader one token on; an unknown name
    // changes nothing and leaves the reader where it is.
    static void read(QObject *object, QXmlStreamReader &reader, QString name);
};

} // namespace Zeta
