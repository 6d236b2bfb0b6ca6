/*
 * Tests that Zeta::XMLPropertyWriter turns an object's stored Qt properties into child elements,
 * and that Zeta::XMLPropertyReader reads such element text back into the property of the given
 * name. writeSample wraps the writer's output in one <object> root, and readSample walks its
 * children, handing each text node to the reader. standOnText places a reader on the text of a
 * single element, which is where the reader is called. The tests expect the reader to leave the
 * stream on the end element after a match, and untouched for an unknown name.
 */
#include "testsandbox.h"

#include "core/xmlpropertyreader.h"
#include "core/xmlpropertywriter.h"

#include <QRect>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QWidget>

namespace {

// One property of each kind the writer formats, plus scratch, which is declared STORED false and
// so is expected never to be written.
class Sample : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QRect rect MEMBER rect)
    Q_PROPERTY(QRectF rectF MEMBER rectF)
    Q_PROPERTY(QSize size MEMBER size)
    Q_PROPERTY(QSizeF sizeF MEMBER sizeF)
    Q_PROPERTY(bool flag MEMBER flag)
    Q_PROPERTY(int number MEMBER number)
    Q_PROPERTY(QString text MEMBER text)
    Q_PROPERTY(QString scratch MEMBER scratch STORED false)

public:
    QRect rect;
    QRectF rectF;
    QSize size;
    QSizeF sizeF;
    bool flag = false;
    int number = 0;
    QString text;
    QString scratch;
};

QString writeSample(QObject *object)
{
    QString xml;
    QXmlStreamWriter writer(&xml);
    writer.writeStartElement(QStringLiteral("object"));
    Zeta::XMLPropertyWriter::write(object, writer);
    writer.writeEndElement();
    return xml;
}

// Walks the elements under the root and reads each into the object.
void readSample(const QString &xml, QObject *object)
{
    QXmlStreamReader reader(xml);
    QVERIFY(reader.readNextStartElement());
    // For each child, readNext moves from the start tag onto its text, the token the reader works
    // on. An element with no text has no characters token and is skipped.
    while (reader.readNextStartElement()) {
        const QString name = reader.name().toString();
        reader.readNext();
        if (reader.isCharacters()) {
            Zeta::XMLPropertyReader::read(object, reader, name);
            // The reader must consume the text and stop on the end tag, so the next
            // readNextStartElement reaches the sibling.
            QVERIFY(reader.isEndElement());
        } else {
            QVERIFY(reader.isEndElement());
        }
    }
    QVERIFY(!reader.hasError());
}

// Moves a reader over "<name>text</name>" onto the text.
void standOnText(QXmlStreamReader &reader)
{
    QVERIFY(reader.readNextStartElement());
    reader.readNext();
    QVERIFY(reader.isCharacters());
}

} // namespace

class TestXmlProperty : public QObject
{
    Q_OBJECT

private slots:
    void writesStoredPropertiesInOrder()
    {
        Sample sample;
        sample.setObjectName(QStringLiteral("sample"));
        sample.rect = QRect(10, 20, 300, 200);
        sample.rectF = QRectF(0.5, -1.25, 1.23456789, 100);
        sample.size = QSize(640, 480);
        sample.sizeF = QSizeF(1.5, 2.25);
        sample.flag = true;
        sample.number = -42;
        sample.text = QStringLiteral("a <b> & c");
        sample.scratch = QStringLiteral("never written");
        // objectName comes first, then Sample's properties in declaration order. Rects and sizes
        // are written as comma-separated numbers, and 1.23456789 is kept to six significant digits
        // as 1.23457. The text is escaped, and scratch is absent.
        QCOMPARE(writeSample(&sample),
                 QStringLiteral("<object><objectName>sample</objectName><rect>10,20,300,200</rect>"
                                "<rectF>0.5,-1.25,1.23457,100</rectF><size>640,480</size><sizeF>1.5,2.25</sizeF>"
                                "<flag>true</flag><number>-42</number><text>a &lt;b&gt; &amp; c</text></object>"));
    }

    void roundTrip()
    {
        Sample sample;
        sample.setObjectName(QStringLiteral("round"));
        sample.rect = QRect(-5, 7, 30, 40);
        sample.rectF = QRectF(0.5, 1.5, 2.25, 3.75);
        sample.size = QSize(12, 0);
        sample.sizeF = QSizeF(1.5, 2.25);
        sample.flag = true;
        sample.number = 99;
        // Values survive six-digit writing; QSize(12, 0) checks a zero part, and "x,y" checks that
        // a comma in plain text is not split like a rect's pieces.
        sample.text = QStringLiteral("x,y");

        Sample back;
        readSample(writeSample(&sample), &back);
        QCOMPARE(back.objectName(), QStringLiteral("round"));
        QCOMPARE(back.rect, sample.rect);
        QCOMPARE(back.rectF, sample.rectF);
        QCOMPARE(back.size, sample.size);
        QCOMPARE(back.sizeF, sample.sizeF);
        QCOMPARE(back.flag, true);
        QCOMPARE(back.number, 99);
        QCOMPARE(back.text, QStringLiteral("x,y"));
    }

    void widgetGeometryRoundTrip()
    {
        QWidget widget;
        widget.setGeometry(10, 20, 300, 200);
        const QString xml = writeSample(&widget);
        QVERIFY2(xml.contains(QStringLiteral("<geometry>10,20,300,200</geometry>")), qPrintable(xml));
        QVERIFY(xml.startsWith(QStringLiteral("<object><objectName")));

        QWidget other;
        QXmlStreamReader reader(QStringLiteral("<geometry>10,20,300,200</geometry>"));
        standOnText(reader);
        Zeta::XMLPropertyReader::read(&other, reader, QStringLiteral("geometry"));
        QCOMPARE(other.geometry(), QRect(10, 20, 300, 200));
    }

    void shortAndOddTexts_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVariant>("expected");
        // Missing pieces count as 0: "5,6" fills only left and top, giving QRect(5, 6, 0, 0).
        QTest::newRow("rect two pieces") << "rect" << "5,6" << QVariant(QRect(5, 6, 0, 0));
        QTest::newRow("rect one piece") << "rect" << "5" << QVariant(QRect(5, 0, 0, 0));
        QTest::newRow("rectF three pieces") << "rectF" << "1.5,2,3" << QVariant(QRectF(1.5, 2, 3, 0));
        QTest::newRow("size one piece") << "size" << "8" << QVariant(QSize(8, 0));
        QTest::newRow("sizeF empty piece") << "sizeF" << ",2.5" << QVariant(QSizeF(0, 2.5));
        // Pieces that are not numbers read as 0, and pieces beyond the type's count are ignored.
        QTest::newRow("size not numbers") << "size" << "wide,tall" << QVariant(QSize(0, 0));
        QTest::newRow("size extra pieces") << "size" << "1,2,3" << QVariant(QSize(1, 2));
        QTest::newRow("bool false") << "flag" << "false" << QVariant(false);
        QTest::newRow("int") << "number" << "17" << QVariant(17);
    }
    void shortAndOddTexts()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QVariant, expected);
        Sample sample;
        // Non-default start values, so reading "false" and "17" is seen to change them.
        sample.flag = true;
        sample.number = 3;
        QXmlStreamReader reader(QStringLiteral("<%1>%2</%1>").arg(name, text));
        standOnText(reader);
        Zeta::XMLPropertyReader::read(&sample, reader, name);
        QVERIFY(reader.isEndElement());
        QCOMPARE(sample.property(name.toLatin1().constData()), expected);
    }

    void floatPiecesReadInSinglePrecision()
    {
        // QSizeF and QRectF compare fuzzily, so the parts are checked exactly.
        Sample sample;
        QXmlStreamReader sizeReader(QStringLiteral("<sizeF>0.1,2.5</sizeF>"));
        standOnText(sizeReader);
        Zeta::XMLPropertyReader::read(&sample, sizeReader, QStringLiteral("sizeF"));
        // The pieces are parsed as float: 0.1 becomes 0.100000001490116..., which differs from the
        // double 0.1, while 2.5 is exact either way.
        QVERIFY(sample.sizeF.width() == double(0.1f));
        QVERIFY(sample.sizeF.width() != 0.1);
        QVERIFY(sample.sizeF.height() == 2.5);

        QXmlStreamReader rectReader(QStringLiteral("<rectF>0.1,0.2,0.3,0.7</rectF>"));
        standOnText(rectReader);
        Zeta::XMLPropertyReader::read(&sample, rectReader, QStringLiteral("rectF"));
        QVERIFY(sample.rectF.left() == double(0.1f));
        QVERIFY(sample.rectF.top() == double(0.2f));
        QVERIFY(sample.rectF.width() == double(0.3f));
        QVERIFY(sample.rectF.height() == double(0.7f));
    }

    void unknownNameChangesNothing()
    {
        Sample sample;
        sample.number = 5;
        QXmlStreamReader reader(QStringLiteral("<number>8</number>"));
        standOnText(reader);
        const qint64 offset = reader.characterOffset();
        Zeta::XMLPropertyReader::read(&sample, reader, QStringLiteral("nosuch"));
        QVERIFY(reader.isCharacters());
        QCOMPARE(reader.characterOffset(), offset);
        QCOMPARE(sample.number, 5);
        QVERIFY(sample.dynamicPropertyNames().isEmpty());
    }

    // Text the int property cannot take is still consumed, but number keeps its old value 5.
    void valueTheTypeCannotTakeLeavesTheProperty()
    {
        Sample sample;
        sample.number = 5;
        QXmlStreamReader reader(QStringLiteral("<number>five</number>"));
        standOnText(reader);
        Zeta::XMLPropertyReader::read(&sample, reader, QStringLiteral("number"));
        QVERIFY(reader.isEndElement());
        QCOMPARE(sample.number, 5);
    }
};

QUILLARY_TEST_MAIN(TestXmlProperty)
#include "tst_xmlproperty.moc"
