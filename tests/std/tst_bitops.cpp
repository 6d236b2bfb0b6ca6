/*
 * Table-driven checks of the bit helpers and of the newline string, with one pair of data and test
 * slots per helper.
 */
#include "testsandbox.h"

#include "std/bitops.h"
#include "std/newline.h"

#include <cstdint>
#include <cstring>

class TestBitops : public QObject
{
    Q_OBJECT

private slots:
    void isBitSet_data()
    {
        QTest::addColumn<quint32>("value");
        QTest::addColumn<quint32>("mask");
        QTest::addColumn<bool>("set");
        QTest::newRow("one shared bit") << 6u << 3u << true;
        QTest::newRow("no shared bit") << 4u << 3u << false;
        QTest::newRow("empty mask") << 0xffffffffu << 0u << false;
        // Only one of the mask's two bits is set in value, yet the result is true, so isBitSet
        // tests for any shared bit rather than all of them.
        QTest::newRow("top bit") << 0x80000000u << 0x80000001u << true;
    }
    void isBitSet()
    {
        QFETCH(quint32, value);
        QFETCH(quint32, mask);
        QTEST(Zeta::BITOPS::isBitSet(value, mask), "set");
    }

    void setBit_data()
    {
        QTest::addColumn<quint32>("value");
        QTest::addColumn<quint32>("mask");
        QTest::addColumn<bool>("on");
        QTest::addColumn<quint32>("expected");
        // With on false the mask bits are cleared (7 and not 6 gives 1); with on true they are
        // ORed in (1 with 6 gives 7).
        QTest::newRow("off clears the mask") << 7u << 6u << false << 1u;
        QTest::newRow("on sets the mask") << 1u << 6u << true << 7u;
        QTest::newRow("on keeps set bits") << 5u << 4u << true << 5u;
        QTest::newRow("off top bit") << 0xffffffffu << 0x80000000u << false << 0x7fffffffu;
    }
    void setBit()
    {
        QFETCH(quint32, value);
        QFETCH(quint32, mask);
        QFETCH(bool, on);
        // setBit changes its argument in place, so the fetched value is copied into a
        // std::uint32_t and read back after the call.
        std::uint32_t bits = value;
        Zeta::BITOPS::setBit(bits, mask, on);
        QTEST(quint32(bits), "expected");
    }

    void newLineIsLineFeed()
    {
        // strcmp compares the characters, not the pointer.
        QCOMPARE(std::strcmp(Zeta::newLine(), "\n"), 0);
    }
};

QUILLARY_TEST_GUILESS_MAIN(TestBitops)
#include "tst_bitops.moc"
