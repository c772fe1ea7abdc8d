// The keyboard: accelerator letters in every menu, and the usual keys reaching their commands.
#include "app/Unit1.h"
#include "app/controls/TFileListBox.h"
#include "app/controls/TListBox.h"
#include "app/controls/EntryModel.h"
#include "app/controls/TListView.h"
#include "tests/gui/support/Session.h"

#include <QAction>
#include <QImage>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <map>
#include <set>

namespace tolvex::test {
namespace {

using Lines = std::vector<std::string>;

// The letter after "&", or nothing when the caption has none or more than one.
QChar accelerator(const QString& caption)
{
    // "&File" gives 'f'. A caption with no "&", with "&" as its last character or with a second
    // "&" gives a null QChar, which is not a letter and so fails the caller's check. Lower case
    // makes "&F" and "&f" count as the same key.
    const int at = caption.indexOf(QLatin1Char('&'));
    if (at < 0 || at + 1 >= caption.size() || caption.indexOf(QLatin1Char('&'), at + 1) >= 0)
        return {};
    return caption.at(at + 1).toLower();
}

// Letters need to differ only within one menu, so each call starts with an empty set. The
// insertion fails for a letter already taken, and the message names the later of the two captions.
void expectOwnLetters(const QString& where, const QList<QAction*>& actions)
{
    std::set<QChar> letters;
    for (QAction* a : actions) {
        if (a->isSeparator())
            continue;
        const QChar letter = accelerator(a->text());
        EXPECT_TRUE(letter.isLetter()) << where.toStdString() << ": " << a->text().toStdString();
        EXPECT_TRUE(letters.insert(letter).second) << where.toStdString() << ": " << a->text().toStdString();
    }
}

class KeysTest : public SessionTest {
protected:
    bool fileShown(const char* name) const
    {
        for (int i = 0; i < Form1->FileListBox1->count(); ++i)
            if (Form1->FileListBox1->nameAt(i) == name)
                return true;
        return false;
    }

    // Every other row is cleared explicitly, so a key command that follows acts on this row alone.
    // A row of -1, as localRow gives for a missing name, leaves nothing selected.
    template <class List>
    static void selectOnly(List& list, int row)
    {
        list.setFocus();
        for (int i = 0; i < list.count(); ++i)
            list.setSelected(i, i == row);
    }

    int localRow(const char* name) const
    {
        for (int i = 0; i < Form1->FileListBox1->count(); ++i)
            if (Form1->FileListBox1->nameAt(i) == name)
                return i;
        return -1;
    }

    // Keys go to the active window; a scripted dialog just closed may still hold that place.
    static void activate()
    {
        // Activation is up to the window system and may come later, so the wait is needed before
        // keys are sent.
        Form1->activateWindow();
        ASSERT_TRUE(waitFor([] { return QApplication::activeWindow() == Form1; }));
    }

    // To be called before the key that opens the question. The cast to a reference throws if the
    // dialog that appears is not a message box, so a different dialog cannot be accepted by
    // mistake.
    void answerDeleteOk()
    {
        prompts_->dialogActs([](QDialog& dialog) {
            auto& box = dynamic_cast<QMessageBox&>(dialog);
            box.button(QMessageBox::Ok)->click();
        });
    }
};

TEST_F(KeysTest, EveryMenuHasAcceleratorLettersOfItsOwn)
{
    expectOwnLetters(QStringLiteral("MainMenu1"), Form1->menuBar()->actions());
    for (QMenu* menu : {Form1->FTP1, Form1->Command1, Form1->File1, Form1->Directory1, Form1->PopupMenu1,
                        Form1->PopupMenu2, Form1->PopupMenu3, Form1->PopupMenu4})
        expectOwnLetters(menu->objectName(), menu->actions());
    // The shown captions are the documented ones.
    EXPECT_EQ(Form1->Connect1->iconText(), QStringLiteral("Быстрый коннект"));
    EXPECT_EQ(Form1->Abort2->iconText(), QStringLiteral("Прервать"));
}

// The server's whole script is laid down before it starts, and its steps must stay in the order in
// which the keys are pressed further down. A key added or moved below needs its step added or
// moved here too.
TEST_F(KeysTest, TheUsualKeysReachTheirCommands)
{
    login();
    listing(FileLine + "f.txt\r\n", true);
    listing(FileLine + "g.txt\r\n");                                     // F5
    server.expect("DELE g.txt").send("250 deleted\r\n");                // Del on the remote files
    // The empty listing after the deletion is what brings the remote list down to no rows.
    listing("");
    server.expect("MKD new").send("257 \"/new\" created\r\n");  // F7
    listing(FolderLine + "new\r\n");
    quit();                                                               // Ctrl+Q
    server.start();
    quickConnect();
    ASSERT_EQ(files(), Lines{"f.txt"});
    activate();

    // F5: a file another program made appears, and the server's folder is read again.
    local_.write("later.txt", "x");
    // Checked before the key is pressed, so that the row's appearance can be put down to F5 and
    // not to the write alone.
    EXPECT_FALSE(fileShown("later.txt"));
    QTest::keyClick(Form1, Qt::Key_F5);
    EXPECT_TRUE(fileShown("later.txt"));
    EXPECT_EQ(files(), Lines{"g.txt"});

    // F2 and Del on the local files.
    selectOnly(*Form1->FileListBox1, localRow("later.txt"));
    prompts_->answer(QStringLiteral("renamed.txt"));
    QTest::keyClick(Form1->FileListBox1, Qt::Key_F2);
    EXPECT_TRUE(std::filesystem::exists(local_.path() / "renamed.txt"));
    // The row is looked up again by its new name, since renaming may have moved it in the list.
    selectOnly(*Form1->FileListBox1, localRow("renamed.txt"));
    answerDeleteOk();
    QTest::keyClick(Form1->FileListBox1, Qt::Key_Delete);
    EXPECT_FALSE(std::filesystem::exists(local_.path() / "renamed.txt"));
    EXPECT_FALSE(fileShown("renamed.txt"));

    // Del on the remote files.
    Form1->ListView1->setFocus();
    Form1->ListView1->setSelected(0, true);
    answerDeleteOk();
    // The key goes to the inner view, the widget that handles the list's keys, not to ListView1
    // itself.
    QTest::keyClick(Form1->ListView1->view(), Qt::Key_Delete);
    EXPECT_TRUE(Form1->ListView1->count() == 0) << status().toStdString();

    // F7 wherever the focus is.
    activate();
    // The focus is in the local list on purpose: F7 must still send MKD to the server, and the new
    // folder must show up among the remote ones.
    Form1->FileListBox1->setFocus();
    prompts_->answer(QStringLiteral("new"));
    QTest::keyClick(Form1->FileListBox1, Qt::Key_F7);
    EXPECT_EQ(folders(), Lines{"new"});

    // Ctrl+Q leaves, disconnecting first.
    activate();
    QTest::keyClick(Form1, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(Form1->isVisible());
    // The server is joined before its script is judged, so that its last steps have been played by
    // then.
    EXPECT_TRUE(server.join());
    expectScriptPlayed(server);
    EXPECT_EQ(prompts_->unused(), 0u);
    EXPECT_TRUE(prompts_->unanswered().isEmpty()) << prompts_->unanswered().join(' ').toStdString();
}

// The focus shows on a row (the current one) in whichever list the keys reach, also after the
// list was filled anew.
TEST_F(KeysTest, AListReachedByTheKeysShowsWhereTheFocusIs)
{
    // Each list is first pictured without focus and without a current row, then filled and focused
    // twice, and each time it must have a current row and a frame that looks different.
    activate();
    const auto fill = [](EntryModel& model) {
        std::vector<Entry> rows;
        for (const char* name : {"one", "two"})
            rows.emplace_back(name);
        // Resetting the model drops the view's current row, so the row the test finds later must
        // have been set anew.
        model.reset(std::move(rows));
    };
    struct Case {
        const char* name;
        QAbstractItemView* view;
        EntryModel* model;
    };
    // No connection is made here, and a disabled widget would not accept the focus.
    Form1->ListBox1->setEnabled(true);
    Form1->ListView1->setEnabled(true);
    // The list's outermost pixels and those just around it, as drawn: apart from what its rows show.
    const auto framed = [](QAbstractItemView& view) {
        const QRect list(view.mapTo(Form1, QPoint(0, 0)), view.size());
        const QImage image = Form1->grab(list.adjusted(-3, -3, 3, 3)).toImage();
        // The list starts at (3, 3) in the image because of the margin of 3. Taking one more pixel
        // off each side leaves a ring 4 pixels wide: for a list of 100 by 50 the image is 106 by
        // 56 and the part left out is 98 by 48, starting at (4, 4). Changes in the rows alone
        // therefore do not count.
        const QRect inside = QRect(QPoint(3, 3), list.size()).adjusted(1, 1, -1, -1);
        std::vector<QRgb> ring;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (!inside.contains(x, y))
                    ring.push_back(image.pixel(x, y));
        return ring;
    };
    // The focus is parked on a list that is not under test, so that none of the three is pictured
    // with it.
    Form1->FileListBox1->setFocus(Qt::TabFocusReason);
    std::map<std::string, std::vector<QRgb>> unfocused;
    for (auto [name, view] : {std::pair<const char*, QAbstractItemView*>{"ListBox1", Form1->ListBox1},
                              {"ListView1", Form1->ListView1->view()}, {"ListBox3", Form1->ListBox3}}) {
        view->selectionModel()->clearCurrentIndex();
        unfocused[name] = framed(*view);
    }
    for (const Case& c : {Case{"ListBox1", Form1->ListBox1, &Form1->ListBox1->model()},
                          Case{"ListView1", Form1->ListView1->view(), &Form1->ListView1->model()},
                          Case{"ListBox3", Form1->ListBox3, &Form1->ListBox3->model()}}) {
        // The second filling happens while the list has the focus and a current row, which the
        // first does not cover.
        for (int filling = 1; filling <= 2; ++filling) {
            fill(*c.model);
            // Focusing a widget that already has the focus does nothing, so the focus has to leave
            // the list and come back for the list to react to it.
            Form1->FileListBox1->setFocus(Qt::TabFocusReason);
            c.view->setFocus(Qt::TabFocusReason);
            EXPECT_TRUE(c.view->hasFocus()) << c.name;
            EXPECT_TRUE(c.view->currentIndex().isValid()) << c.name << " filling " << filling;
            EXPECT_NE(framed(*c.view), unfocused[c.name]) << c.name << ": the focused list looks as before";
            // Makes the second of the two rows current, so the next filling replaces a list whose
            // current row is not the first.
            c.view->setCurrentIndex(c.model->index(1, 0));
        }
    }
}

}  // namespace
}  // namespace tolvex::test
