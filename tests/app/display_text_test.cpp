// How the window shows byte strings: UTF-8 where the bytes are UTF-8, Windows-1252 for every
// byte that is not part of a valid UTF-8 sequence.
#include <QTest>

#include <string>

#include "app/display_text.h"

// Checks DisplayText against a table of byte strings and the text expected for each. Qt Test pairs
// the two slots by the _data suffix: the first fills the rows, and the second runs once per row
// and compares.
class DisplayTextTest : public QObject {
  Q_OBJECT

 private slots:
  void eachByteOutsideUtf8ShowsAsWindows1252_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    const auto row = [](const char* name, std::string bytes, std::u16string shown) {
      // Explicit sizes carry an embedded NUL into both columns.
      QTest::newRow(name) << QByteArray(bytes.data(), qsizetype(bytes.size()))
                          << QString::fromUtf16(shown.data(), qsizetype(shown.size()));
    };
    row("empty", "", u"");
    // Without the count of 3, both strings would end before the NUL.
    row("ASCII, a NUL kept", std::string("a\0b", 3), std::u16string(u"a\0b", 3));
    row("UTF-8 of two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
        u"\u00E9\u20AC\U0001F600");
    row("Latin-1", "caf\xE9 cr\xE8me", u"caf\u00E9 cr\u00E8me");
    row("the Windows-1252 range 0x80-0x9F", "\x80\x85\x8A\x93\x94\x99\x9F",
        u"\u20AC\u2026\u0160\u201C\u201D\u2122\u0178");
    row("the five bytes it leaves undefined", "\x81\x8D\x8F\x90\x9D",
        u"\u0081\u008D\u008F\u0090\u009D");
    // E9 could lead three bytes, but "t" continues nothing, so E9 stands alone and C3 A9 still
    // decodes.
    row("UTF-8 and Latin-1 in one text", "\xE9t\xC3\xA9", u"\u00E9t\u00E9");
    row("a sequence cut short at the end", "a\xE2\x82", u"a\u00E2\u201A");
    row("a lead byte followed by ASCII", "\xC3(", u"\u00C3(");
    row("an overlong form", "\xC0\xAF", u"\u00C0\u00AF");
    // Decoded by bit pattern this would be U+D800, which UTF-8 forbids, so each byte is shown
    // separately.
    row("an encoded surrogate", "\xED\xA0\x80", u"\u00ED\u00A0\u20AC");
    row("above U+10FFFF", "\xF4\x90\x80\x80", u"\u00F4\u0090\u20AC\u20AC");
    row("a lone continuation byte", "x\xA9y", u"x\u00A9y");
  }

  void eachByteOutsideUtf8ShowsAsWindows1252() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    QCOMPARE(DisplayText(std::string_view(bytes.constData(), std::size_t(bytes.size()))), shown);
  }
};

QTEST_MAIN(DisplayTextTest)
#include "display_text_test.moc"
