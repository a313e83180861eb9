// The platform's PDF reader: lock state, pages, drawing, text, comments and attributes, on the
// hand-made fixtures (Tests/Fixtures/pdf/make-fixtures.sh) and on files built in the test.

#include "Moltra/Platform/ImageSource.h"
#include "Moltra/Platform/PDFDocument.h"
#include "Support/PDFFileBuilder.h"
#include "Support/Support.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace moltra {
namespace {

using test_support::PDFFileBuilder;
using test_support::readFixture;

// Expected times are given in UTC. QDateTime compares instants, so a parsed date that carries an
// offset still matches the UTC value for the same moment.
QDateTime utc(int year, int month, int day, int hour, int minute, int second) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC);
}

// Page indexes start at zero: with six pages, 6 is the first index past the end. It and -1 give no
// page.
TEST(PDFDocument, OpensOnlyWhatIsAPDF) {
    EXPECT_FALSE(PDFDocument::open(QByteArray()));
    EXPECT_FALSE(PDFDocument::open("not a PDF at all, just some text"));
    const auto document = PDFDocument::open(readFixture("pdf/render-pages.pdf"));
    ASSERT_TRUE(document);
    EXPECT_FALSE(document->isLocked());
    EXPECT_FALSE(document->isEncrypted());
    EXPECT_EQ(document->pageCount(), 6);
    EXPECT_FALSE(document->page(6));
    EXPECT_FALSE(document->page(-1));
}

// A locked document answers only whether it is locked: the library crashes when asked its pages.
TEST(PDFDocument, LockedDocumentAnswersNothingElse) {
    // Opening succeeds even though the content can't be read yet, so a caller learns of the lock
    // from isLocked and not from a failed open.
    const auto document = PDFDocument::open(readFixture("pdf/render-locked.pdf"));
    ASSERT_TRUE(document);
    EXPECT_TRUE(document->isLocked());
    // While the document is locked, isEncrypted still says false, so it can't be used to find out
    // whether a password is needed.
    EXPECT_FALSE(document->isEncrypted());
    // A count of zero keeps a loop over the pages from asking for one.
    EXPECT_EQ(document->pageCount(), 0);
    EXPECT_FALSE(document->page(0));
    EXPECT_TRUE(document->attributes().keys.isEmpty());
}

// With an empty user password nothing has to be typed, so the document is unlocked at once and its
// pages are counted, yet isEncrypted still reports the encryption. The two flags are independent
// answers.
TEST(PDFDocument, EmptyUserPasswordOpensUnlockedAndEncrypted) {
    const auto document = PDFDocument::open(readFixture("pdf/render-open-encrypted.pdf"));
    ASSERT_TRUE(document);
    EXPECT_FALSE(document->isLocked());
    EXPECT_TRUE(document->isEncrypted());
    EXPECT_EQ(document->pageCount(), 6);
}

TEST(PDFDocument, PageSizeIsTheCropBoxTurnedByTheRotation) {
    const auto document = PDFDocument::open(readFixture("pdf/render-pages.pdf"));
    ASSERT_TRUE(document);
    // The degenerate sizes are kept as they are: a page 1 point high and one of no height at all
    // still open and report their size, so callers that divide by a side must expect zero.
    const QSizeF expected[] = {{612, 792}, {792, 612}, {50, 100}, {2000, 1}, {300, 150}, {612, 0}};
    for (int i = 0; i < 6; ++i) {
        const auto page = document->page(i);
        ASSERT_TRUE(page) << i;
        EXPECT_EQ(page->size(), expected[i]) << "page " << i + 1;
    }
}

TEST(PDFDocument, RenderingIsRepeatableAndHonoursTheBackground) {
    const auto document = PDFDocument::open(readFixture("pdf/render-pages.pdf"));
    ASSERT_TRUE(document);
    const auto page = document->page(0);
    ASSERT_TRUE(page);
    // A deadline of Forever never expires, so a null image here can't come from running out of
    // time.
    const QDeadlineTimer noDeadline(QDeadlineTimer::Forever);
    // The page is 612 by 792 points, so a scale of 0.5 fills exactly 306 by 396 pixels.
    const QImage first = page->render(0.5, QSize(306, 396), true, noDeadline);
    const QImage second = page->render(0.5, QSize(306, 396), true, noDeadline);
    // This has to stop the test on failure, since the pixel read below needs an image at least 301
    // pixels wide.
    ASSERT_EQ(first.size(), QSize(306, 396));
    EXPECT_EQ(pixelHash(first), pixelHash(second));
    // Top right is blank paper: opaque white when asked, else left transparent.
    EXPECT_EQ(first.pixel(300, 2), qRgba(255, 255, 255, 255));
    const QImage clear = page->render(0.5, QSize(306, 396), false, noDeadline);
    // Alpha alone is compared, because the colour of a fully transparent pixel means nothing.
    EXPECT_EQ(qAlpha(clear.pixel(300, 2)), 0);
    // A scale of zero, or a size with an empty side, has nothing to draw and gives a null image.
    EXPECT_TRUE(page->render(0, QSize(1, 1), true, noDeadline).isNull());
    EXPECT_TRUE(page->render(1, QSize(0, 5), true, noDeadline).isNull());
}

// A page of nested forms keeps the library busy for many minutes; the deadline stops it.
TEST(PDFDocument, DeadlineStopsDrawingAndReadingAHostilePage) {
    const auto document = PDFDocument::open(readFixture("pdf/slow-page.pdf"));
    ASSERT_TRUE(document);
    const auto page = document->page(0);
    ASSERT_TRUE(page);
    QElapsedTimer timer;
    timer.start();
    // The two calls take a deadline of their own, since the 200 ms run from the moment a
    // QDeadlineTimer is made. Stopped drawing gives a null image, not a half-drawn one, and
    // stopped reading gives no text.
    EXPECT_TRUE(page->render(1, QSize(200, 200), true, QDeadlineTimer(200)).isNull());
    EXPECT_FALSE(page->text(QDeadlineTimer(200)));
    // The bound is far above the 400 ms of the two deadlines, to allow for slow machines and for a
    // library that notices a deadline late, but far below the minutes an unstopped page would
    // take.
    EXPECT_LT(timer.elapsed(), 30000);
}

TEST(PDFDocument, TextComesOneLineOfThePagePerLine) {
    // The parentheses are there because they delimit strings in PDF syntax: they must come back as
    // text and not end the string early.
    const QByteArray file = PDFFileBuilder::withPages({"First line here\nSecond (line) here", ""}).build();
    const auto document = PDFDocument::open(file);
    ASSERT_TRUE(document);
    const auto text = document->page(0)->text(QDeadlineTimer(QDeadlineTimer::Forever));
    ASSERT_TRUE(text);
    // Empty parts are skipped because the text may end with a line break, which would otherwise
    // count as one more line.
    EXPECT_EQ(text->split(u'\n', Qt::SkipEmptyParts), QStringList({"First line here", "Second (line) here"}));
    // A page that draws only an empty string has no text.
    EXPECT_FALSE(document->page(1)->text(QDeadlineTimer(QDeadlineTimer::Forever)));
}

TEST(PDFDocument, AnnotationsNameAuthorsOfMarkupOnly) {
    PDFFileBuilder builder = PDFFileBuilder::withPages({"Commented"});
    // The page lists its annotations as 10, 11, 12, 13, and the result is expected in that same
    // order.
    builder.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [10 0 R 11 0 R 12 0 R 13 0 R] >>");
    builder.object(10, "<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /T (Ann) /M (D:20240102030405Z) >>");
    // The author is a hexadecimal string in UTF-16: after the byte order mark FEFF come 0042, 006F
    // and 0062, which read "Bob". With no /M entry its date stays empty.
    builder.object(11, "<< /Type /Annot /Subtype /Highlight /Rect [10 40 90 60] /QuadPoints [10 60 90 60 10 40 90 40] "
                       "/T <FEFF0042006F0062> >>");
    // A link is not markup, so its /T is not taken as an author, but its /M still gives the date.
    builder.object(12, "<< /Type /Annot /Subtype /Link /Rect [10 70 30 90] /T (Linker) /M (D:20230101000000Z) >>");
    // In a form widget /T is the name of the field. Reporting it as an author would show "field1"
    // as a person.
    builder.object(13, "<< /Type /Annot /Subtype /Widget /FT /Tx /Rect [10 100 90 120] /T (field1) >>");
    const auto document = PDFDocument::open(builder.build());
    ASSERT_TRUE(document);
    const QList<PDFDocument::Annotation> annotations = document->page(0)->annotations();
    const QList<PDFDocument::Annotation> expected = {
        {QStringLiteral("Ann"), utc(2024, 1, 2, 3, 4, 5)},
        {QStringLiteral("Bob"), std::nullopt},
        {std::nullopt, utc(2023, 1, 1, 0, 0, 0)},
        {std::nullopt, std::nullopt},
    };
    EXPECT_EQ(annotations, expected);
}

TEST(PDFDocument, AttributesComeFromTheInformationDictionary) {
    PDFFileBuilder builder = PDFFileBuilder::withPages({"x"});
    // The title is UTF-16 behind a byte order mark and the creation date has an offset: 10:20:30
    // at +02'00' is 08:20:30 UTC.
    builder.object(20, "<< /Author (Jane) /Title <FEFF00C9007400E9> /CreationDate (D:20240501102030+02'00') "
                       "/ModDate (yesterday) /Custom (c) >>");
    const auto document = PDFDocument::open(builder.build(1, 20));
    ASSERT_TRUE(document);
    const PDFDocument::Attributes attributes = document->attributes();
    EXPECT_EQ(attributes.author, QStringLiteral("Jane"));
    EXPECT_EQ(attributes.title, QStringLiteral("Été"));
    EXPECT_EQ(attributes.producer, std::nullopt);
    EXPECT_EQ(attributes.creationDate, utc(2024, 5, 1, 8, 20, 30));
    // A date that doesn't parse leaves the attribute empty, though its key is still listed below.
    EXPECT_EQ(attributes.modificationDate, std::nullopt);
    QStringList keys = attributes.keys;
    // Sorting makes the comparison independent of the order in which the dictionary gives its
    // keys.
    keys.sort();
    EXPECT_EQ(keys, QStringList({"Author", "CreationDate", "Custom", "ModDate", "Title"}));
}

// The "D:" prefix may be missing, parts left out fall back to the start of the year or day, and a
// time without an offset counts as UTC. An offset is subtracted: 10:20:30 at -05'30' becomes
// 15:50:30. Month 13 is refused instead of rolling over into the next year.
TEST(PDFDocument, ParsesPDFDates) {
    const struct {
        const char* text;
        std::optional<QDateTime> expected;
    } cases[] = {
        {"D:20240501102030+02'00'", utc(2024, 5, 1, 8, 20, 30)},
        {"D:20240501102030-05'30'", utc(2024, 5, 1, 15, 50, 30)},
        {"D:20240501102030Z", utc(2024, 5, 1, 10, 20, 30)},
        {"D:20240501102030", utc(2024, 5, 1, 10, 20, 30)},
        {"20240501", utc(2024, 5, 1, 0, 0, 0)},
        {"D:2024", utc(2024, 1, 1, 0, 0, 0)},
        {"D:20241301000000Z", std::nullopt},
        {"yesterday", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PDFDocument::parseDate(c.text), c.expected) << c.text;
}

// A one-page file ("Form" drawn on it) whose catalog lists `fields` in /AcroForm /Fields; `objects`
// writes the fields and returns the annotations the page lists.
template <typename Objects>
QByteArray formFile(const QByteArray& fields, Objects objects) {
    PDFFileBuilder builder = PDFFileBuilder::withPages({"Form"});
    // Object 1 is the catalog and object 3 the page. Callbacks number their fields from 100 up,
    // which keeps them clear of the objects used here.
    builder.object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + fields + "] >> >>");
    // The callback has to run before the page is written, as its return value goes into the page's
    // /Annots.
    const QByteArray annotations = objects(builder);
    builder.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1000 1000] /Contents 4 0 R "
                      "/Resources << /Font << /F1 5 0 R >> >> /Annots ["
                          + annotations + "] >>");
    return builder.build();
}

// The trailing space lets references be joined directly: ref(101) + ref(102) gives "101 0 R 102 0
// R ", a valid array body, and a following key needs no space of its own.
QByteArray ref(int number) { return QByteArray::number(number) + " 0 R "; }

// /P points to object 3, the page that formFile writes. The caller's entries bring the name, type
// and parent, so a button can leave its name out.
QByteArray widget(const QByteArray& entries) {
    return "<< " + entries + " /Subtype /Widget /Rect [10 10 90 30] /P 3 0 R >>";
}

// The library builds a document's whole form, with no way to stop it, the first time a page's
// annotations are read (drawing and text too), re-reading each field's /Parent chain once for every
// path to it: a form deeper or costlier than the limits makes a file that does not open.
TEST(PDFDocumentForms, FormsPastTheLimitsDoNotOpen) {
    using Builder = PDFFileBuilder;
    const struct {
        const char* name;
        QByteArray file;
        // Empty means that the file must not open at all, so this one value states both
        // expectations.
        std::optional<qsizetype> widgets; // on the page, when the file opens
    } cases[] = {
        {"a chain at the depth limit",
         formFile(ref(100),
                  [](Builder& b) {
                      // A chain of 32 starting at 100 ends at object 131, the one the page lists
                      // as its widget.
                      b.fieldChain(100, 32);
                      return ref(131);
                  }),
         1},
        {"a chain one level deeper",
         formFile(ref(100),
                  [](Builder& b) {
                      // One more level, ending at object 132, is enough to have the file refused.
                      b.fieldChain(100, 33);
                      return ref(132);
                  }),
         {}},
        {"a chain of a thousand",
         formFile(ref(100),
                  [](Builder& b) {
                      b.fieldChain(100, 1000);
                      return ref(1099);
                  }),
         {}},
        {"a widget's /Parent chain past the limit",
         formFile(ref(100),
                  [](Builder& b) {
                      // The form lists the widget itself, which has no /Kids, so a walk down from
                      // /Fields sees a single level. The depth shows only upwards, through the 40
                      // ancestors 101 to 140.
                      b.object(100, widget("/T (w) /FT /Tx /Parent 101 0 R"));
                      for (int i = 101; i < 140; ++i)
                          b.object(i, "<< /T (p) /Parent " + ref(i + 1) + ">>");
                      b.object(140, "<< /T (top) >>");
                      return ref(100);
                  }),
         {}},
        {"a field of 1200 kids",
         formFile(ref(100),
                  [](Builder& b) {
                      // This tree is just two levels deep, so depth can't be what refuses it. Nor
                      // can the number of fields alone: the test with 2,000 fields in groups of
                      // 100 opens.
                      QByteArray kids;
                      for (int i = 101; i <= 1300; ++i) {
                          kids += ref(i);
                          b.object(i, widget("/T (k) /FT /Tx /Parent 100 0 R"));
                      }
                      b.object(100, "<< /T (group) /Kids [" + kids + "] >>");
                      return ref(101);
                  }),
         {}},
        // Each path to the bottom counts: the library walks all 2^23 of them.
        {"kids each shared by two parents",
         formFile(ref(100),
                  [](Builder& b) {
                      // Each of the 23 fields 100 to 122 lists the next one twice, doubling the
                      // paths at every level. That makes 8,388,608 paths out of 24 objects, while
                      // the depth stays under the limit of 32.
                      for (int i = 100; i < 123; ++i)
                          b.object(i, "<< /T (d) /Parent " + ref(i - 1) + "/Kids [" + ref(i + 1) + ref(i + 1) + "] >>");
                      b.object(123, widget("/T (d) /FT /Tx /Parent 122 0 R"));
                      return ref(123);
                  }),
         {}},
        {"a cycle of /Kids",
         formFile(ref(100),
                  [](Builder& b) {
                      b.object(100, "<< /T (a) /Kids [101 0 R] >>");
                      // Field 101 lists its own parent as a kid. Whatever measures the form must
                      // not follow that back to 100 forever, and must still accept the file.
                      b.object(101, "<< /T (b) /Parent 100 0 R /Kids [100 0 R 102 0 R] >>");
                      b.object(102, widget("/T (c) /FT /Tx /Parent 101 0 R"));
                      return ref(102);
                  }),
         1},
        {"a cycle of /Parent",
         formFile(ref(100),
                  [](Builder& b) {
                      // The widget and its parent name each other as /Parent, so a walk upwards
                      // has no top to end at.
                      b.object(100, widget("/T (a) /FT /Tx /Parent 101 0 R"));
                      b.object(101, "<< /T (b) /Parent 100 0 R >>");
                      return ref(100);
                  }),
         1},
    };
    for (const auto& c : cases) {
        const auto document = PDFDocument::open(c.file);
        EXPECT_EQ(document.has_value(), c.widgets.has_value()) << c.name;
        // A file that opened against expectation has no widget count to compare with, and one that
        // failed to open has no page to ask.
        if (document && c.widgets) {
            EXPECT_EQ(document->page(0)->annotations().size(), *c.widgets) << c.name;
        }
    }
}

// A form as editors write them: a root, a subform per page of text fields, a radio group whose
// buttons are kids without names. Its widgets are read, the page draws and its text reads.
TEST(PDFDocumentForms, RealFormsOpenAndRead) {
    const QByteArray file = formFile(ref(100), [](PDFFileBuilder& b) {
        QByteArray subforms;
        QByteArray widgets;
        int number = 101;
        for (int page = 0; page < 3; ++page) {
            // The subform's number is reserved before its kids are written, since they name it as
            // /Parent. The object itself follows once its /Kids list is complete.
            const int subform = number++;
            QByteArray kids;
            for (int i = 0; i < 20; ++i) {
                kids += ref(number);
                widgets += ref(number);
                b.object(number++, widget("/T (f" + QByteArray::number(i) + ") /FT /Tx /Parent " + ref(subform)));
            }
            if (page == 0) {
                const int group = number++;
                QByteArray buttons;
                for (int i = 0; i < 3; ++i) {
                    buttons += ref(number);
                    widgets += ref(number);
                    // Buttons go into the page's annotations but not into the subform's kids: they
                    // belong to the group, and it is the group that the subform lists.
                    b.object(number++, widget("/Parent " + ref(group) + "/AS /Off"));
                }
                b.object(group,
                         "<< /T (choice) /FT /Btn /Ff 49152 /Parent " + ref(subform) + "/Kids [" + buttons + "] >>");
                kids += ref(group);
            }
            subforms += ref(subform);
            b.object(subform, "<< /T (Page" + QByteArray::number(page) + ") /Parent 100 0 R /Kids [" + kids + "] >>");
        }
        b.object(100, "<< /T (form) /Kids [" + subforms + "] >>");
        return widgets;
    });
    const auto document = PDFDocument::open(file);
    ASSERT_TRUE(document);
    const auto page = document->page(0);
    // Three subforms of 20 text fields make 60 widgets, and the three radio buttons make 63. The
    // group and the subforms are not widgets and don't count.
    EXPECT_EQ(page->annotations().size(), 63);
    // The page is 1000 points square, so a scale of 0.2 fills the 200 pixels.
    EXPECT_FALSE(page->render(0.2, QSize(200, 200), true, QDeadlineTimer(QDeadlineTimer::Forever)).isNull());
    EXPECT_EQ(page->text(QDeadlineTimer(QDeadlineTimer::Forever)), QStringLiteral("Form\n"));
}

// Forms of thousands of fields are real: 2,000 in 20 groups of 100 are well within the budget.
TEST(PDFDocumentForms, ThousandsOfFieldsInGroupsOpen) {
    const QByteArray file = formFile(ref(100), [](PDFFileBuilder& b) {
        QByteArray groups;
        int number = 101;
        for (int g = 0; g < 20; ++g) {
            const int group = number++;
            QByteArray kids;
            for (int i = 0; i < 100; ++i) {
                kids += ref(number);
                b.object(number++, widget("/T (f) /FT /Tx /DA (/Helv 0 Tf 0 g) /F 4 /Ff 0 /Parent " + ref(group)));
            }
            groups += ref(group);
            b.object(group, "<< /T (g) /Parent 100 0 R /Kids [" + kids + "] >>");
        }
        b.object(100, "<< /T (form) /Kids [" + groups + "] >>");
        // The page lists no annotations here, so the form is reached through /Fields alone.
        return QByteArray();
    });
    EXPECT_TRUE(PDFDocument::open(file));
}

// The library sizes its cross-reference table by what the file declares, before reading an entry:
// a declared count past the format's limit made it allocate gigabytes for a file of kilobytes.
TEST(PDFDocument, DeclaredObjectCountsPastTheLimitDoNotOpen) {
    const QByteArray file = PDFFileBuilder::withPages({"Counted"}).build();
    // The unchanged file must open, or the refusals below would prove nothing about the declared
    // counts.
    ASSERT_TRUE(PDFDocument::open(file));
    const qsizetype size = file.lastIndexOf("/Size ");
    ASSERT_GT(size, 0);
    // Six is the length of "/Size ". The digits run from there to the next space, so the builder
    // must write a space after the number.
    const qsizetype sizeEnd = file.indexOf(' ', size + 6);
    const auto withSize = [&](const QByteArray& value) {
        // The edit is made on a copy, so each case starts from the intact file.
        return QByteArray(file).replace(size + 6, sizeEnd - size - 6, value);
    };
    // The limit is 8,388,608 objects, numbered from 0, so 8388607 is the highest number allowed.
    // The section starting there has more than one entry and runs past it, the /Index pair reaches
    // 8388600 + 9 = 8388609, and an object numbered 8388608 is one too high.
    const struct {
        const char* name;
        QByteArray file;
        bool opens;
    } cases[] = {
        {"a trailer's /Size at the limit", withSize("8388608"), true},
        {"a trailer's /Size past it", withSize("20000167"), false},
        {"a section past it", QByteArray(file).replace("xref\n0 ", "xref\n8388607 "), false},
        {"an /Index pair past it", withSize("4 /Index [8388600 9]"), false},
        {"an object numbered past it", QByteArray(file).replace("\n2 0 obj", "\n8388608 0 obj"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PDFDocument::open(c.file).has_value(), c.opens);
    }
}

} // namespace
} // namespace moltra
