// The dialogs as a user and a screen reader meet them: quick connect, the overwrite prompt and
// the about box, and the Russian standard buttons.
#include "app/Unit1.h"
#include "app/Unit2.h"
#include "app/Unit3.h"
#include "app/Unit4.h"
#include "tests/gui/support/GuiTest.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QTest>

namespace tolvex::test {
namespace {

class DialogsTest : public GuiTest {
protected:
    DialogsTest() { createForms(); }
};

TEST_F(DialogsTest, EveryDialogHasItsTitleSizeAndPlaceAndNamesForScreenReaders)
{
    struct Case {
        QDialog* dialog;
        const char* title;
        QSize size;
    };
    const QPoint middle = QGuiApplication::primaryScreen()->availableGeometry().center();
    for (const Case& c : {Case{Form2, "Быстрый коннект", {317, 242}}, Case{Form3, "Внимание !!!", {248, 90}},
                          Case{Form4, "TOLVEX", {270, 184}}}) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(c.dialog->windowTitle(), QString::fromUtf8(c.title));
        // The documented size is the least; the dialog grows to show its texts whole.
        EXPECT_GE(c.dialog->width(), c.size.width());
        EXPECT_GE(c.dialog->height(), c.size.height());
        c.dialog->show();
        EXPECT_LE((c.dialog->geometry().center() - middle).manhattanLength(), 10);
        expectNamedForScreenReaders(*c.dialog);
        c.dialog->hide();
    }
    // Standard buttons read in Russian like the rest.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Отмена"));
}

TEST_F(DialogsTest, QuickConnectLabelsKeyboardOrderAndButtons)
{
    TForm2& d = *Form2;
    const std::pair<QLabel*, QWidget*> buddies[] = {{d.Label1, d.HostTxt}, {d.Label2, d.PortTxt},
        {d.Label3, d.RemoteDir}, {d.Label4, d.UserTxt}, {d.Label5, d.PassTxt}, {d.Label6, d.ProxyTxt},
        {d.Label7, d.PPortTxt}, {d.SecurityLabel, d.SecurityBox}};
    for (const auto& [label, edit] : buddies)
        EXPECT_EQ(label->buddy(), edit) << label->text().toStdString();
    EXPECT_EQ(d.Label1->text(), QStringLiteral("Сервер:ftp://"));
    EXPECT_EQ(d.PassTxt->echoMode(), QLineEdit::Password);
    EXPECT_EQ(d.PortTxt->text(), QStringLiteral("21"));
    EXPECT_EQ(d.SecurityLabel->text(), QStringLiteral("Шифрование:"));
    EXPECT_EQ(d.SecurityBox->accessibleName(), QStringLiteral("Шифрование:"));
    const QStringList choices{QStringLiteral("Только FTP (небезопасно)"), QStringLiteral("FTP через TLS, если доступен"),
                              QStringLiteral("Требовать FTP через TLS"), QStringLiteral("Неявный FTP через TLS")};
    for (int i = 0; i < choices.size(); ++i)
        EXPECT_EQ(d.SecurityBox->itemText(i), choices[i]);
    EXPECT_EQ(d.Security(), TFtpSecurity::ExplicitIfOffered);
    for (QPushButton* b : {d.BitBtn1, d.BitBtn2})
        EXPECT_FALSE(b->icon().isNull()) << b->text().toStdString();

    d.show();
    d.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
    QWidget* order[] = {d.BitBtn1, d.BitBtn2, d.HostTxt, d.RemoteDir, d.PortTxt, d.UserTxt, d.PassTxt,
                        d.CheckBox2, d.CheckBox1, d.ProxyTxt, d.PPortTxt, d.PassiveBox, d.SecurityBox, d.CharsetBox};
    d.CheckBox1->setChecked(true);  // the proxy boxes take the focus only when enabled
    order[0]->setFocus();
    for (std::size_t i = 1; i < std::size(order); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), order[i]) << order[i]->objectName().toStdString();
    }
    d.CheckBox1->setChecked(false);

    // Enter is OK, which closes only with a server, a login and a password; Esc cancels.
    d.HostTxt->setFocus();
    QTest::keyClick(d.HostTxt, Qt::Key_Return);
    EXPECT_TRUE(d.isVisible());
    d.HostTxt->setText(QStringLiteral("h"));
    d.CheckBox2->setChecked(true);
    QTest::keyClick(d.HostTxt, Qt::Key_Return);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), int(QDialog::Accepted));
    d.show();
    QTest::keyClick(d.HostTxt, Qt::Key_Escape);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), int(QDialog::Rejected));
}

// Implicit TLS's port 990 takes the place of the standard 21, and gives it back on leaving
// implicit TLS while it is still there; a port the user typed stays whatever is chosen.
TEST_F(DialogsTest, ImplicitTlsTakesItsPortOnlyInPlaceOfTheStandardOne)
{
    TForm2& d = *Form2;
    struct Step {
        const char* typed;  // null: as the step before left it
        Qt::Key key;
        TFtpSecurity chosen;
        const char* port;
    };
    const Step steps[] = {
        {"21", Qt::Key_End, TFtpSecurity::Implicit, "990"},
        {nullptr, Qt::Key_Up, TFtpSecurity::ExplicitRequired, "21"},
        {"990", Qt::Key_Up, TFtpSecurity::ExplicitIfOffered, "990"},
        {"2121", Qt::Key_End, TFtpSecurity::Implicit, "2121"},
        {nullptr, Qt::Key_Home, TFtpSecurity::None, "2121"},
        {"21", Qt::Key_End, TFtpSecurity::Implicit, "990"},
        {nullptr, Qt::Key_Home, TFtpSecurity::None, "21"},
    };
    d.show();
    d.SecurityBox->setFocus();
    for (const Step& step : steps) {
        if (step.typed)
            d.PortTxt->setText(QString::fromLatin1(step.typed));
        QTest::keyClick(d.SecurityBox, step.key);
        EXPECT_EQ(d.Security(), step.chosen) << step.port;
        EXPECT_EQ(d.PortTxt->text(), QString::fromLatin1(step.port)) << int(step.chosen);
    }
    // The next quick connect starts at TLS where offered, on the standard port again.
    QTest::keyClick(d.SecurityBox, Qt::Key_End);
    d.ResetFields();
    EXPECT_EQ(d.Security(), TFtpSecurity::ExplicitIfOffered);
    EXPECT_EQ(d.PortTxt->text(), QStringLiteral("21"));
    // A stored site is shown as it was stored.
    d.SetSecurity(TFtpSecurity::Implicit);
    EXPECT_EQ(d.PortTxt->text(), QStringLiteral("21"));
    d.hide();
}

TEST_F(DialogsTest, EveryOpeningOfQuickConnectStartsAtTheHostField)
{
    for (int opening = 1; opening <= 2; ++opening) {
        QWidget* focusAtOpening = nullptr;
        prompts_->dialogResult(QDialog::Rejected, [&](QDialog& d) {
            focusAtOpening = d.focusWidget();
            Form2->PassTxt->setFocus();  // where this use leaves it
        });
        Form1->Connect1->trigger();
        EXPECT_EQ(focusAtOpening, Form2->HostTxt) << "opening " << opening;
    }
}

TEST_F(DialogsTest, OverwritePromptButtonsGiveTheirCodesAndEscapeSkips)
{
    TForm3& d = *Form3;
    EXPECT_TRUE(d.Label1->font().bold());
    EXPECT_GE(d.Label1->width(), 225);
    struct Case {
        QPushButton* button;
        const char* caption;
        int result;
    };
    for (const Case& c : {Case{d.Button1, "Перезаписать", 1}, Case{d.Button2, "Продолжить", 8},
                          Case{d.Button3, "Пропустить", 2}, Case{d.Button4, "Перезаписать, если новее", 4},
                          Case{nullptr, "Esc", 2}}) {
        d.setResult(0);
        d.show();
        if (c.button) {
            EXPECT_EQ(c.button->text(), QString::fromUtf8(c.caption));
            QTest::mouseClick(c.button, Qt::LeftButton);
        } else {
            QTest::keyClick(&d, Qt::Key_Escape);
        }
        EXPECT_FALSE(d.isVisible());
        EXPECT_EQ(d.result(), c.result) << c.caption;
    }
    // The documented three keep their row and order; the new choice comes after them, the box
    // for the rest of the batch below.
    d.show();
    EXPECT_EQ(d.CheckBox1->text(), QStringLiteral("Применить ко всем остальным"));
    EXPECT_FALSE(d.CheckBox1->isChecked());
    QPushButton* const row[] = {d.Button1, d.Button2, d.Button3, d.Button4};
    for (std::size_t i = 1; i < std::size(row); ++i) {
        EXPECT_EQ(row[i]->y(), row[0]->y()) << row[i]->objectName().toStdString();
        EXPECT_GT(row[i]->x(), row[i - 1]->x() + row[i - 1]->width() - 1) << row[i]->objectName().toStdString();
    }
    EXPECT_GT(d.CheckBox1->y(), d.Button1->y() + d.Button1->height() - 1);
    EXPECT_LT(d.Label1->y(), d.Button1->y());
    d.hide();
}

class AboutBoxTest : public DialogsTest {
protected:
    AboutBoxTest() { Form4->MeminfoPath = QString::fromStdString((home_.path() / "meminfo").string()); }

    void meminfo(const char* text) { home_.write("meminfo", text); }

    // As the user opens it: the menu item, the box shown modally.
    void openAboutBox()
    {
        prompts_->dialogResult(QDialog::Accepted);
        Form1->Help1->trigger();
    }
};

TEST_F(AboutBoxTest, ShowsTheAvailableMemoryAndTheLoadAfreshEachTime)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    meminfo("MemTotal:       16000000 kB\nMemFree:         1000000 kB\nMemAvailable:    4000000 kB\n");
    openAboutBox();
    EXPECT_EQ(Form4->PhysMem->text(), QStringLiteral("4,000,000 KB"));
    EXPECT_EQ(Form4->FreeRes->text(), QStringLiteral("75 %"));

    // Shown again: the figures of now, in the user's own grouping.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    meminfo("MemTotal:       8000000 kB\nMemAvailable:          0 kB\n");
    openAboutBox();
    EXPECT_EQ(Form4->PhysMem->text(), QStringLiteral("0 KB"));
    EXPECT_EQ(Form4->FreeRes->text(), QStringLiteral("100 %"));
    meminfo("MemTotal:       8000000 kB\nMemFree:     2048000 kB\n");  // no estimate: the free memory
    openAboutBox();
    EXPECT_EQ(Form4->PhysMem->text(), QStringLiteral("2\u00a0048\u00a0000 KB"));
    EXPECT_EQ(Form4->FreeRes->text(), QStringLiteral("74 %"));
    QLocale::setDefault(QLocale::system());

    EXPECT_EQ(Form4->Label3->text(), QStringLiteral("Свободной физической памяти:"));
    EXPECT_EQ(Form4->Label5->text(), QStringLiteral("tolvex@example.org"));
    EXPECT_EQ(Form4->Label8->text(), QStringLiteral("https://example.org/tolvex"));
    EXPECT_EQ(Form4->Label5->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_FALSE(Form4->ProgramIcon->pixmap().isNull());
}

// A dark theme's link colour, not a fixed blue that such a theme makes hard to read.
TEST_F(AboutBoxTest, LinksTakeTheLinkColourOfThePalette)
{
    const QPalette previous = QApplication::palette();
    QPalette dark = previous;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    dark.setColor(QPalette::Link, QColor(0, 255, 0));
    QApplication::setPalette(dark);
    TForm4 about;
    about.show();
    const QImage drawn = about.Label8->grab().toImage();
    QApplication::setPalette(previous);
    int linkPixels = 0;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            const QColor c = drawn.pixelColor(x, y);
            linkPixels += c.green() > 200 && c.red() < 60 && c.blue() < 60;
        }
    }
    EXPECT_GT(linkPixels, 10);
}

// The kernel's own file says its size is 0; what it holds counts all the same.
TEST_F(AboutBoxTest, ReadsTheMachinesOwnMemoryFigures)
{
    const MemoryStatus machine = readMemoryStatus();
    EXPECT_GT(machine.total, 0u);
    EXPECT_GT(machine.available, 0u);
    EXPECT_LE(machine.available, machine.total);
    Form4->MeminfoPath = QStringLiteral("/proc/meminfo");
    openAboutBox();
    EXPECT_NE(Form4->PhysMem->text(), QStringLiteral("0 KB"));
}

}  // namespace
}  // namespace tolvex::test
