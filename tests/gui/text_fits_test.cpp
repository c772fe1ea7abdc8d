// Every text shown whole, at the usual font and at a large one: captions, buttons, column
// headers and the figures in the boxes, in every window.
#include "app/CertificateDialog.h"
#include "app/QueuePane.h"
#include "app/Unit1.h"
#include "app/Unit2.h"
#include "app/Unit3.h"
#include "app/Unit4.h"
#include "app/Unit5.h"
#include "app/controls/TListView.h"
#include "platform/TlsCertificate.h"
#include "tests/gui/support/GuiTest.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

namespace tolvex::test {
namespace {

// The application font for the test; 0 keeps the usual one.
class TextFitsTest : public GuiTest, public ::testing::WithParamInterface<int> {
protected:
    // The usual font is saved before anything changes it, and the forms are created last, so that
    // they are built and laid out with the font under test.
    TextFitsTest() : usual_(QApplication::font())
    {
        if (GetParam() > 0) {
            QFont large = usual_;
            large.setPointSize(GetParam());
            QApplication::setFont(large);
        }
        createForms();
    }
    // The font belongs to the whole application, so without this the large one would carry over
    // into the tests that follow.
    ~TextFitsTest() override { QApplication::setFont(usual_); }

    QFont usual_;

    static void showLaidOut(QWidget& window)
    {
        // Showing a window leaves layout work waiting in the event queue. Sizes read before it has
        // run could be those of an unfinished layout.
        window.show();
        QApplication::processEvents();
    }

    static std::string where(const QWidget& w)
    {
        return w.window()->objectName().toStdString() + "/" + w.objectName().toStdString() + " " +
               w.metaObject()->className();
    }

    // Labels and buttons as large as their text asks, and none drawn over another.
    static void expectCaptionsWhole(QWidget& window)
    {
        std::vector<QWidget*> shown;
        for (QWidget* w : window.findChildren<QWidget*>()) {
            // Asks whether the widget would show with its window, so a control hidden on purpose
            // is not measured.
            if (!w->isVisibleTo(&window))
                continue;
            // Check boxes count as buttons here. Tool buttons are left out of the size checks and
            // of the overlap check below.
            const bool captioned = qobject_cast<QLabel*>(w) ||
                                   (qobject_cast<QAbstractButton*>(w) && !qobject_cast<QToolButton*>(w));
            if (captioned) {
                // The width is held to the full size hint, the height only to the minimum one.
                EXPECT_GE(w->width(), w->sizeHint().width()) << where(*w);
                EXPECT_GE(w->height(), w->minimumSizeHint().height()) << where(*w);
            }
            // The edit inside an editable combo box gets its height from the combo, so it is not
            // measured by itself; it still takes part in the overlap check.
            if (qobject_cast<QLineEdit*>(w) && !qobject_cast<QComboBox*>(w->parentWidget())) {
                EXPECT_GE(w->height(), w->minimumSizeHint().height()) << where(*w);
            }
            if (captioned || qobject_cast<QLineEdit*>(w))
                shown.push_back(w);
        }
        for (std::size_t i = 0; i < shown.size(); ++i)
            for (std::size_t j = i + 1; j < shown.size(); ++j) {
                // A child lies inside its parent's rectangle by design, so such a pair would be
                // reported as an overlap.
                if (shown[i]->isAncestorOf(shown[j]) || shown[j]->isAncestorOf(shown[i]))
                    continue;
                // Both rectangles are brought into the window's coordinates, since widgets with
                // different parents have different origins. Neighbours that merely touch pass: one
                // 10 wide at x 0 ends at pixel 9, and the next may start at 10.
                const QRect a(shown[i]->mapTo(&window, QPoint(0, 0)), shown[i]->size());
                const QRect b(shown[j]->mapTo(&window, QPoint(0, 0)), shown[j]->size());
                EXPECT_FALSE(a.intersects(b)) << where(*shown[i]) << " over " << where(*shown[j]);
            }
    }

    // Each column at least as wide as its caption and the texts it shows.
    static void expectColumnsWhole(QAbstractItemView& view, QHeaderView& header)
    {
        for (int c = 0; c < header.count(); ++c) {
            // The header's hint covers the caption, the view's hint the cell texts; a column must
            // satisfy both.
            EXPECT_GE(header.sectionSize(c), header.sectionSizeHint(c)) << where(view) << " column " << c;
            EXPECT_GE(header.sectionSize(c), view.sizeHintForColumn(c)) << where(view) << " column " << c;
        }
    }

    static void expectNumberFits(QLineEdit& box, const QString& number)
    {
        box.setText(number);
        // A line edit keeps 2 pixels on each side of its text area.
        const QMargins margins = box.textMargins();
        // The 4 is those 2 pixels on both sides: a contents width of 60 without text margins
        // leaves 56 for the digits.
        const int room = box.contentsRect().width() - margins.left() - margins.right() - 4;
        EXPECT_GE(room, box.fontMetrics().horizontalAdvance(number)) << where(box);
    }
};

TEST_P(TextFitsTest, TheDialogsShowEveryCaptionAndNumberWhole)
{
    // Long texts go in before the dialogs are shown, so that the first layout already has to make
    // room for them.
    Form3->Label1->setText(QStringLiteral("отчёт-за-длинный-год.txt повтор !!!"));
    Form5->ListView1->insertRow(0);
    const QStringList site = {"ftp.a-rather-long-host-name.example.org", "/pub/and/a/long/folder", "65535",
                              "anonymous", "1", "proxy.example.org", "65535"};
    // The row has to exist before its cells are set, and the table takes ownership of each item.
    for (int c = 0; c < site.size(); ++c)
        Form5->ListView1->setItem(0, c, new QTableWidgetItem(site[c]));
    // Each dialog is hidden again before the next is shown, and SCOPED_TRACE adds its name to any
    // failure inside the helpers.
    for (QDialog* dialog : std::initializer_list<QDialog*>{Form2, Form3, Form4, Form5}) {
        SCOPED_TRACE(dialog->objectName().toStdString());
        showLaidOut(*dialog);
        expectCaptionsWhole(*dialog);
        dialog->hide();
    }
    // Shown a second time for what the caption check does not cover: the width of the security box
    // and the room for a five-digit port, 65535 being the highest there is.
    showLaidOut(*Form2);
    EXPECT_GE(Form2->SecurityBox->width(), Form2->SecurityBox->sizeHint().width());
    expectNumberFits(*Form2->PortTxt, QStringLiteral("65535"));
    Form2->CheckBox1->setChecked(true);
    expectNumberFits(*Form2->PPortTxt, QStringLiteral("65535"));
    Form2->hide();
    showLaidOut(*Form5);
    expectColumnsWhole(*Form5->ListView1, *Form5->ListView1->horizontalHeader());
    Form5->hide();
}

TEST_P(TextFitsTest, TheCertificateDialogShowsEveryDetailWhole)
{
    platform::TlsCertificate certificate;
    certificate.subject = "CN=ftp.a-rather-long-host-name.example.org,O=Пример и компания,C=RU";
    certificate.issuer = certificate.subject;
    certificate.notBefore = "2026-12-26 04:44:38 UTC";
    certificate.notAfter = "2027-12-26 04:44:38 UTC";
    certificate.hostNames = {"ftp.a-rather-long-host-name.example.org", "files.example.org", "192.0.2.17"};
    // Thirty-two pairs are as many as a SHA-256 digest has bytes, so the text gets its real
    // length: 6 + 32 * 3 = 102 characters.
    certificate.fingerprint = "SHA256";
    for (int i = 0; i < 32; ++i)
        certificate.fingerprint += ":AB";
    certificate.problems = "self-signed certificate; certificate has expired";
    // Built from made-up details, with no server involved, and shown without exec, so the test
    // keeps control while it measures.
    CertificateDialog dialog(certificate, QStringLiteral("ftp.a-rather-long-host-name.example.org:990"), Form1);
    showLaidOut(dialog);
    expectCaptionsWhole(dialog);
}

TEST_P(TextFitsTest, TheMainWindowShowsMenusHeadersAndNamesWhole)
{
    showLaidOut(*Form1);
    EXPECT_GE(Form1->menuBar()->width(), Form1->menuBar()->sizeHint().width());
    EXPECT_GE(Form1->StatusBar1->height(), Form1->StatusBar1->fontMetrics().height());
    EXPECT_GE(Form1->ComboBox1->height(), Form1->ComboBox1->minimumSizeHint().height());

    // A nearly empty folder with a longer name, and a size of many digits.
    std::vector<Entry> rows;
    // The longest name stands in the middle, so a width taken from the first or the last row alone
    // would be too small.
    for (const char* name : {"a.txt", "medium-length-name.tar.gz", "b"}) {
        Entry entry(name);
        entry.setColumns({"3355443200", "Mar 12  2001", "-rw-r--r--"});
        rows.push_back(std::move(entry));
    }
    Form1->ListView1->model().reset(std::move(rows));
    QApplication::processEvents();
    QListView& names = *Form1->ListView1->listView();
    // The list view may lay out its items later than the model reset, so the test waits until the
    // last row has a rectangle.
    EXPECT_TRUE(waitFor([&] { return names.visualRect(names.model()->index(2, 0)).isValid(); }));
    for (int row = 0; row < 3; ++row) {
        const QModelIndex index = names.model()->index(row, 0);
        EXPECT_GE(names.visualRect(index).width(), names.sizeHintForIndex(index).width()) << "row " << row;
    }

    Form1->SpeedButton2Click();
    QApplication::processEvents();
    QTreeView& report = *Form1->ListView1->reportView();
    // The same rows are measured again, now in the report view with its four columns: the name and
    // the three texts set above.
    expectColumnsWhole(report, *report.header());
    // The name column takes what the others leave, or more when its names need it.
    int others = 0;
    for (int c = 1; c < 4; ++c)
        others += report.header()->sectionSize(c);
    // With a viewport of 500 and 300 taken by the others, the name column gets 200, or 260 if its
    // names need that much. The cast is needed because QTreeView makes sizeHintForColumn
    // protected, while the base class has it public.
    EXPECT_EQ(report.header()->sectionSize(0),
              std::max(report.viewport()->width() - others, static_cast<QAbstractItemView&>(report).sizeHintForColumn(0)));
    // With 400 more pixels the remainder exceeds what these names need, so the column must equal
    // it exactly and grow with the window.
    Form1->resize(Form1->width() + 400, Form1->height());
    QApplication::processEvents();
    EXPECT_EQ(report.header()->sectionSize(0), report.viewport()->width() - others);
}

// The queue's totals in a window as narrow as its first start: on two lines rather than cut.
TEST_P(TextFitsTest, TheQueuesTotalsShowWholeInANarrowWindow)
{
    // Resized before it is shown, so the queue pane opens in a window that is already narrow.
    Form1->resize(568, 478);
    showLaidOut(*Form1);
    Form1->ShowQueue1->trigger();
    QLabel& totals = *Form1->QueuePane1->Totals1;
    totals.setText(QStringLiteral("Всего 1000: ждут 1000, идут 0, готово 0, с ошибкой 0"));
    QApplication::processEvents();
    EXPECT_GE(totals.width(), totals.minimumSizeHint().width());
    // heightForWidth gives the height the wrapped text takes at the present width, so a second
    // line that is cut off fails here even when the width is enough.
    EXPECT_GE(totals.height(), totals.heightForWidth(totals.width()));
}

// Each test runs twice: 0 leaves the font alone and is named Usual, 18 sets that point size and is
// named Large.
INSTANTIATE_TEST_SUITE_P(Fonts, TextFitsTest, ::testing::Values(0, 18),
                         [](const auto& info) { return info.param ? "Large" : "Usual"; });

}  // namespace
}  // namespace tolvex::test
