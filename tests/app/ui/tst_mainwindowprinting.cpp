#include "app/collection/fonts.h"
#include "app/collection/folderselectionmodel.h"
#include "app/collection/settings.h"
#include "app/ui/fontpreview.h"
#include "app/ui/fontpreviewstack.h"
#include "app/ui/fontsview.h"
#include "app/ui/mainwindow.h"
#include "app/ui/modelset.h"
#include "app/ui/startup.h"
#include "modalanswer.h"
#include "pdftext.h"
#include "testsandbox.h"
#include "windowdriver.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QPrintDialog>
#include <QPrinter>
#include <QSignalSpy>

#include <algorithm>
#include <map>
#include <memory>

using Quillary::MainWindow;
using Quillary::Settings;

// The main window's print commands, read back from the printed PDF.
class TestMainWindowPrinting : public QObject
{
    Q_OBJECT

private:
    Quillary::ModelSet *models = nullptr;
    QString fontFolder;
    // A family name that is markup unless it is escaped.
    const QString markupFamily = QStringLiteral("Deja<b>&Serf");
    // The sample text typed for the font list: one word that no family holds.
    const QString sample = QStringLiteral("Sample");

    // A copy of DejaVu Serif whose name table calls the family "Deja<b>&Serf"
    // (a name of the same length, so no offset in the file changes).
    void addMarkupFamilyFont()
    {
        QFile source(QuillaryTest::debianFont(QStringLiteral("DejaVuSerif.ttf")));
        QVERIFY(source.open(QIODevice::ReadOnly));
        QByteArray bytes = source.readAll();
        const QString original = QStringLiteral("DejaVu Serif");
        QCOMPARE(markupFamily.size(), original.size());
        // The name table holds the name in UTF-16 (big-endian) and in Latin-1.
        const auto utf16 = [](const QString &name) {
            QByteArray encoded;
            for (QChar c : name)
                encoded += QByteArray(1, char(0)) + c.toLatin1();
            return encoded;
        };
        const QByteArray utf16Original = utf16(original), utf16Markup = utf16(markupFamily);
        QVERIFY(bytes.contains(utf16Original));
        bytes.replace(utf16Original, utf16Markup);
        bytes.replace(original.toLatin1(), markupFamily.toLatin1());
        QFile target(QDir(fontFolder).filePath(QStringLiteral("markup.ttf")));
        QVERIFY(target.open(QIODevice::WriteOnly));
        QCOMPARE(target.write(bytes), bytes.size());
    }

    std::unique_ptr<MainWindow> openWindow()
    {
        auto window = std::make_unique<MainWindow>(models);
        window->activateWindow();
        return window;
    }

    void showFontFolder(MainWindow &window)
    {
        QuillaryTest::showFolder(window, models, fontFolder);
    }

    static void check(MainWindow &window, const QString &family, Qt::CheckState state = Qt::Checked)
    {
        QuillaryTest::checkFamily(window, family, state);
    }

    // Answers a print dialog with a PDF file in the sandbox.
    static std::function<bool(QWidget *)> printToPdf(const QString &file)
    {
        return [file](QWidget *modal) {
            auto *dialog = qobject_cast<QPrintDialog *>(modal);
            if (!dialog)
                return false;
            dialog->printer()->setOutputFormat(QPrinter::PdfFormat);
            dialog->printer()->setOutputFileName(file);
            // done() keeps the printer as set here; accept() would take the
            // dialog's own choices over it.
            dialog->done(QDialog::Accepted);
            return true;
        };
    }

    static void print(QAction *command, const QString &pdf)
    {
        QuillaryTest::ModalAnswer answer(printToPdf(pdf));
        command->trigger();
        QVERIFY(answer.answered());
        QVERIFY(QFile::exists(pdf));
    }

    // The rows of a printed font table, page by page: each sample word with
    // the label words beside it, that is those whose middle lies within the
    // sample's height on the same page. A label word beside no sample, or a
    // sample without a label, is a row split by a page break.
    QList<QStringList> printedRows(const QString &pdf)
    {
        const QList<QList<QuillaryTest::PdfWord>> pages = QuillaryTest::pdfPageWords(pdf);
        QList<QStringList> rows;
        for (int page = 0; page < pages.size(); ++page) {
            QList<QuillaryTest::PdfWord> samples, labels;
            for (const QuillaryTest::PdfWord &word : pages.at(page))
                (word.text == sample ? samples : labels) << word;
            std::sort(samples.begin(), samples.end(),
                      [](const auto &a, const auto &b) { return a.box.top() < b.box.top(); });
            std::map<int, QList<QuillaryTest::PdfWord>> beside;
            for (const QuillaryTest::PdfWord &label : labels) {
                // The page number under the table.
                bool number = false;
                label.text.toInt(&number);
                if (number && (samples.isEmpty() || label.box.left() > samples.first().box.left()))
                    continue;
                const auto at = std::find_if(samples.cbegin(), samples.cend(), [&label](const auto &s) {
                    return s.box.top() <= label.box.center().y() && label.box.center().y() <= s.box.bottom();
                });
                if (at == samples.cend()) {
                    QTest::qFail(qPrintable(QStringLiteral("\"%1\" on page %2 is beside no sample")
                                                .arg(label.text).arg(page + 1)),
                                 __FILE__, __LINE__);
                    return {};
                }
                beside[int(at - samples.cbegin())] << label;
            }
            QStringList pageRows;
            for (int i = 0; i < samples.size(); ++i) {
                QList<QuillaryTest::PdfWord> words = beside[i];
                if (words.isEmpty()) {
                    QTest::qFail(qPrintable(QStringLiteral("a sample on page %1 has no family beside it").arg(page + 1)),
                                 __FILE__, __LINE__);
                    return {};
                }
                std::sort(words.begin(), words.end(),
                          [](const auto &a, const auto &b) { return a.box.left() < b.box.left(); });
                QStringList texts;
                for (const auto &word : words)
                    texts << word.text;
                pageRows << texts.join(QLatin1Char(' '));
            }
            rows << pageRows;
        }
        return rows;
    }

    static QStringList joined(const QList<QStringList> &pages)
    {
        QStringList all;
        for (const QStringList &page : pages)
            all << page;
        return all;
    }

    static void removeProgramFiles()
    {
        const QDir program(QCoreApplication::applicationDirPath());
        for (const char *name : {"quillary.ini", "quillary.log", "quillary.sqlite3"})
            QFile::remove(program.filePath(QString::fromLatin1(name)));
    }

private slots:
    void initTestCase()
    {
        removeProgramFiles();
        fontFolder = QuillaryTest::Sandbox::path(QStringLiteral("fonts-to-print"));
        QVERIFY(QDir().mkpath(fontFolder));
        // Enough families for the font table to run over several pages.
        const QStringList noto = QDir(QStringLiteral("/usr/share/fonts/truetype/noto"))
                                     .entryList({QStringLiteral("NotoSans*-Regular.ttf")}, QDir::Files);
        QVERIFY2(noto.size() >= 40, "fonts-noto-core is not installed");
        for (const QString &name : noto.mid(0, 40))
            QVERIFY(!QuillaryTest::copyInto(QStringLiteral("/usr/share/fonts/truetype/noto/") + name, fontFolder).isEmpty());
        QVERIFY(!QuillaryTest::copyInto(QuillaryTest::debianFont(QStringLiteral("LiberationSans-Regular.ttf")), fontFolder)
                     .isEmpty());
        addMarkupFamilyFont();
        {
            Settings settings;
            settings.setFontPaths({fontFolder});
            settings.setDonated(true);
        }
        models = Quillary::Startup::prepare();
        QVERIFY(models);
        QTRY_VERIFY_WITH_TIMEOUT(!models->fonts->loading(), 60000);
    }

    void cleanupTestCase()
    {
        delete models;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        removeProgramFiles();
    }

    // Each preview prints under a heading with its family's name, whatever
    // markup the name holds, followed by the preview's text.
    void previewsPrintUnderTheirFamilysHeading()
    {
        auto window = openWindow();
        showFontFolder(*window);
        QVERIFY(models->fonts->families().contains(markupFamily));

        QString text;
        {
            QuillaryTest::ModalAnswer ok(QuillaryTest::pressButton(QMessageBox::Ok, &text));
            window->printPreviewsAction->trigger();
            QVERIFY(ok.answered());
        }
        QCOMPARE(text, QStringLiteral("No fonts selected."));

        check(*window, markupFamily);
        check(*window, QStringLiteral("Liberation Sans"));
        QCOMPARE(window->previews.size(), 2);
        // The message box has taken the activation.
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        Quillary::FontPreview *first = window->previews.at(0)->editor();
        first->setFocus();
        first->selectAll();
        QTest::keyClicks(first, QStringLiteral("Quick brown fox"));
        QCOMPARE(window->previews.at(1)->editor()->toPlainText(), QStringLiteral("Quick brown fox"));

        const QString pdf = QuillaryTest::Sandbox::path(QStringLiteral("previews.pdf"));
        print(window->printPreviewsAction, pdf);
        const QStringList pages = QuillaryTest::pdfPageTexts(pdf);
        QCOMPARE(pages.size(), 1);
        QStringList lines = pages.first().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (QString &line : lines)
            line = line.trimmed();
        lines.removeAll(QString());
        // The page number under the text.
        QCOMPARE(lines.last(), QStringLiteral("1"));
        lines.removeLast();
        QCOMPARE(lines, (QStringList{markupFamily, QStringLiteral("Quick brown fox"), QStringLiteral("Liberation Sans"),
                                     QStringLiteral("Quick brown fox")}));
        window->clearFontSelectionButton->click();
    }

    // Print previews at once after Select all with previews, whose boxes
    // still wait to be filled a slice at a time: every family prints under its
    // heading, with its text.
    void previewsPrintWhileSelectAllFillsThem()
    {
        const QString text = QStringLiteral("Quick brown fox");
        Settings().setDefaultText(text);
        auto window = openWindow();
        showFontFolder(*window);
        const QStringList families = models->fonts->families();

        window->selectWithPreviewAction->trigger();
        QCOMPARE(window->previews.size(), families.size());
        const QString pdf = QuillaryTest::Sandbox::path(QStringLiteral("all-previews.pdf"));
        print(window->printPreviewsAction, pdf);

        QStringList expected, printed;
        for (const QString &family : families)
            expected << family << text;
        const QStringList pages = QuillaryTest::pdfPageTexts(pdf);
        for (int page = 0; page < pages.size(); ++page) {
            for (const QString &line : pages.at(page).split(QLatin1Char('\n'))) {
                // The page number under each page's text.
                if (!line.trimmed().isEmpty() && line.trimmed() != QString::number(page + 1))
                    printed << line.trimmed();
            }
        }
        QCOMPARE(printed, expected);
        window->clearFontSelectionButton->click();
        Settings().resetDefaultText();
    }

    // The list of selected fonts holds exactly the selected families, then the
    // marked ones; the list of all fonts every family of the collection. No
    // row is split across a page break.
    void fontListsPrintWholeRows()
    {
        auto window = openWindow();
        showFontFolder(*window);
        window->inlinePreviewCheckbox->click();
        window->listFontSize->setValue(30);
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        window->customPreviewTextLineEdit->setFocus();
        QTest::keyClicks(window->customPreviewTextLineEdit, sample);
        QCOMPARE(models->fonts->previewText(), sample);

        const QStringList families = models->fonts->families();
        check(*window, families.at(5));
        check(*window, markupFamily);
        check(*window, families.at(2), Qt::PartiallyChecked);
        const QString selectedPdf = QuillaryTest::Sandbox::path(QStringLiteral("selected.pdf"));
        print(window->printListSelectionAction, selectedPdf);
        const QList<QStringList> selectedRows = printedRows(selectedPdf);
        QCOMPARE(selectedRows, (QList<QStringList>{{families.at(5), markupFamily, families.at(2)}}));

        const QString allPdf = QuillaryTest::Sandbox::path(QStringLiteral("all.pdf"));
        print(window->printListAllAction, allPdf);
        const QList<QStringList> allRows = printedRows(allPdf);
        QVERIFY2(allRows.size() >= 3, qPrintable(QString::number(allRows.size())));
        QCOMPARE(joined(allRows), families);

        // A cancelled print dialog prints nothing.
        const QString cancelledPdf = QuillaryTest::Sandbox::path(QStringLiteral("cancelled.pdf"));
        {
            QuillaryTest::ModalAnswer cancel([&](QWidget *modal) {
                auto *dialog = qobject_cast<QPrintDialog *>(modal);
                if (!dialog)
                    return false;
                dialog->printer()->setOutputFormat(QPrinter::PdfFormat);
                dialog->printer()->setOutputFileName(cancelledPdf);
                dialog->reject();
                return true;
            });
            window->printListSelectionAction->trigger();
            QVERIFY(cancel.answered());
        }
        QVERIFY(!QFile::exists(cancelledPdf));
        window->clearFontSelectionButton->click();
    }
};

QUILLARY_TEST_MAIN(TestMainWindowPrinting)
#include "tst_mainwindowprinting.moc"
