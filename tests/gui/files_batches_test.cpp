// Rename and delete batches over the pending list, on the server and on the local disk: the new
// name carried from one file to the next, OK, Cancel and All, a failure ending the batch.
#include "app/Unit1.h"
#include "app/controls/TFileListBox.h"
#include "app/controls/TListBox.h"
#include "app/controls/TListView.h"
#include "tests/gui/support/Session.h"

#include <QAction>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <filesystem>

namespace tolvex::test {
namespace {

using Lines = std::vector<std::string>;

// The ways out of the delete question. Close shuts the box without touching a button, and the
// tests expect it to count as Cancel.
enum class Pressed { Ok, Cancel, All, Close };

// Answers the next delete question with a button (or the close box) and notes its text.
void answerDelete(ScriptedPrompts& prompts, Pressed pressed, QStringList& asked)
{
    // Runs when the box opens, after this function has returned: pressed is therefore copied,
    // while asked is a reference whose list must outlive the batch. Each call answers one
    // question.
    prompts.dialogActs([pressed, &asked](QDialog& dialog) {
        auto& box = dynamic_cast<QMessageBox&>(dialog);
        asked.append(box.text());
        QAbstractButton* ok = nullptr;
        QAbstractButton* cancel = nullptr;
        QAbstractButton* all = nullptr;
        for (QAbstractButton* b : box.buttons()) {
            // Buttons are told apart by role, not by position or caption: accept is OK, reject is
            // Cancel, whatever is left is All.
            const QMessageBox::ButtonRole role = box.buttonRole(b);
            (role == QMessageBox::AcceptRole ? ok : role == QMessageBox::RejectRole ? cancel : all) = b;
        }
        ASSERT_EQ(box.buttons().size(), 3);
        // With exactly three buttons, three non-null pointers mean that no two buttons fell into
        // the same slot.
        ASSERT_TRUE(ok && cancel && all);
        EXPECT_EQ(all->text(), QStringLiteral("Все"));
        switch (pressed) {
        case Pressed::Ok: ok->click(); break;
        case Pressed::Cancel: cancel->click(); break;
        case Pressed::All: all->click(); break;
        case Pressed::Close: box.close(); break;
        }
    });
}

// Returns the whole records rather than their texts, because the rename tests also check the
// caption and the name offered in the field.
std::vector<Asked> inputs(const ScriptedPrompts& prompts)
{
    std::vector<Asked> found;
    for (const Asked& a : prompts.asked())
        if (a.kind == Asked::Input)
            found.push_back(a);
    return found;
}

class LocalBatch : public GuiTest {
protected:
    // The files are written before the forms are created, so the list has them from the start.
    // Each holds its own first name, which lets a test follow a file through a rename.
    void showFiles(const Lines& names)
    {
        for (const std::string& name : names)
            local_.write(name, name + " bytes");
        createForms();
        Form1->show();
    }

    void selectAll() const
    {
        for (int row = 0; row < Form1->FileListBox1->count(); ++row)
            Form1->FileListBox1->setSelected(row, true);
    }

    static Lines listed()
    {
        Lines names;
        for (int row = 0; row < Form1->FileListBox1->count(); ++row)
            names.push_back(Form1->FileListBox1->nameAt(row));
        return names;
    }
};

TEST_F(LocalBatch, RenameCarriesTheLastNewNameAndNeverReplacesAnExistingFile)
{
    showFiles({"a.txt", "b.txt", "c.txt", "taken.txt"});
    for (int row : {0, 1, 2})
        Form1->FileListBox1->setSelected(row, true);
    // One answer for each selected file: a.txt is renamed, b.txt is skipped, and c.txt gets a name
    // that already exists.
    prompts_->answer(QStringLiteral("first.txt")).cancel().answer(QStringLiteral("taken.txt"));

    // No connection is needed.
    asEvent([] { Form1->Rename3->trigger(); });

    const std::vector<Asked> asked = inputs(*prompts_);
    ASSERT_EQ(asked.size(), 3u);
    // The field starts empty and then offers the last name entered. Cancelling b.txt does not
    // clear it, so c.txt is offered first.txt too.
    const QString values[] = {QString(), QStringLiteral("first.txt"), QStringLiteral("first.txt")};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(asked[i].caption,
                  QStringLiteral("Переименовка ") + QChar(char16_t(u'a' + i)) + QStringLiteral(".txt"));
        EXPECT_EQ(asked[i].text, QStringLiteral("Введите новое имя:"));
        EXPECT_EQ(asked[i].value, values[i]) << i;
    }
    EXPECT_EQ(local_.read("first.txt"), "a.txt bytes");
    EXPECT_EQ(local_.read("b.txt"), "b.txt bytes");
    // The name was taken: nothing happens, and nothing is said.
    EXPECT_EQ(local_.read("c.txt"), "c.txt bytes");
    EXPECT_EQ(local_.read("taken.txt"), "taken.txt bytes");
    // The list is read again after the batch: first.txt stands in its sorted place, not in the row
    // a.txt had.
    EXPECT_EQ(listed(), (Lines{"b.txt", "c.txt", "first.txt", "taken.txt"}));
    EXPECT_EQ(Form1->ListBox3->count(), 0);
    EXPECT_TRUE(prompts_->messages().isEmpty());
    EXPECT_TRUE(prompts_->errors().isEmpty());
}

// pressed holds one entry for each question expected, not for each file. kept must be sorted,
// since it is compared with the sorted directory and with the list.
struct DeleteCase {
    const char* name;
    std::vector<Pressed> pressed;
    Lines kept;
};

class LocalDelete : public LocalBatch, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(LocalDelete, AsksEachFileUntilAll)
{
    showFiles({"a", "b", "c", "d"});
    selectAll();
    QStringList asked;
    for (Pressed p : GetParam().pressed)
        answerDelete(*prompts_, p, asked);

    asEvent([] { Form1->Delete4->trigger(); });

    // The files are named a to d, so question i is about 'a' + i. CancelThenAll has two entries
    // and so expects questions about a and b only, though b, c and d are all deleted.
    QStringList expected;
    for (std::size_t i = 0; i < GetParam().pressed.size(); ++i)
        expected.append(QStringLiteral("Удалить ") + QChar(char16_t(u'a' + i)) + QLatin1Char('?'));
    EXPECT_EQ(asked, expected);
    Lines onDisk;
    for (const auto& entry : std::filesystem::directory_iterator(local_.path()))
        onDisk.push_back(entry.path().filename().string());
    // directory_iterator promises no order, so the names are sorted before they are compared.
    std::sort(onDisk.begin(), onDisk.end());
    EXPECT_EQ(onDisk, GetParam().kept);
    EXPECT_EQ(listed(), GetParam().kept);
    EXPECT_EQ(Form1->ListBox3->count(), 0);
    // An answer left over would mean that the batch asked fewer questions than the case says.
    EXPECT_EQ(prompts_->unused(), 0u);
}

// In CloseBoxIsCancel, closing the box keeps a, OK deletes b, and closing it twice more keeps c
// and d, which leaves a, c and d.
INSTANTIATE_TEST_SUITE_P(
    Answers,
    LocalDelete,
    ::testing::Values(
        DeleteCase{"OkCancelOkCancel", {Pressed::Ok, Pressed::Cancel, Pressed::Ok, Pressed::Cancel}, {"b", "d"}},
        DeleteCase{"AllAtOnce", {Pressed::All}, {}},
        DeleteCase{"CancelThenAll", {Pressed::Cancel, Pressed::All}, {"a"}},
        DeleteCase{"CloseBoxIsCancel", {Pressed::Close, Pressed::Ok, Pressed::Close, Pressed::Close}, {"a", "c", "d"}}),
    [](const ::testing::TestParamInfo<DeleteCase>& info) { return std::string(info.param.name); });

TEST_F(LocalBatch, DeleteFailuresAreSilentAndTheBatchGoesOn)
{
    showFiles({"a", "b", "c"});
    selectAll();
    // Behind the list's back: a is gone, b is now a folder with a file in it.
    std::filesystem::remove(local_.path() / "a");
    std::filesystem::remove(local_.path() / "b");
    // A folder that is not empty cannot be removed as a file can, so deleting b must fail.
    local_.write("b/inside", "kept");
    QStringList asked;
    answerDelete(*prompts_, Pressed::All, asked);

    asEvent([] { Form1->Delete4->trigger(); });

    EXPECT_EQ(asked, QStringList{"Удалить a?"});
    EXPECT_EQ(local_.read("b/inside"), "kept");
    // c comes after both failures, so its absence shows that the batch reached the end.
    EXPECT_FALSE(local_.exists("c"));
    EXPECT_EQ(listed(), Lines{});
    EXPECT_TRUE(prompts_->messages().isEmpty());
    EXPECT_TRUE(prompts_->errors().isEmpty());
}

class RemoteBatch : public SessionTest {
protected:
    // Logged in, files a, b and c listed.
    void scriptLogin()
    {
        login();
        listing(FileLine + "a\r\n" + FileLine + "b\r\n" + FileLine + "c\r\n", true);
    }

    // Call it once the script is complete, since it starts the server. It selects rows 0 to 2, the
    // files a, b and c asserted above.
    void connectAndSelectAll()
    {
        server.start();
        quickConnect();
        ASSERT_EQ(files(), (Lines{"a", "b", "c"}));
        for (int row = 0; row < 3; ++row)
            Form1->ListView1->setSelected(row, true);
    }
};

TEST_F(RemoteBatch, RenameSendsTheTypedNamesAndSkipsACancelledOne)
{
    scriptLogin();
    // A listing is scripted after each successful rename because the client refreshes its list.
    // The rows change under the running batch, which must go on by the names it took at the start.
    server.expect("RNFR a").send("350 ready\r\n").expect("RNTO x").send("250 renamed\r\n");
    listing(FileLine + "x\r\n" + FileLine + "b\r\n" + FileLine + "c\r\n");
    // The escaped bytes are the UTF-8 form of имя, the third name typed below. There is no RNFR b,
    // since b is cancelled.
    server.expect("RNFR c").send("350 ready\r\n").expect("RNTO \xD0\xB8\xD0\xBC\xD1\x8F").send("250 renamed\r\n");
    listing(FileLine + "x\r\n" + FileLine + "b\r\n" + FileLine + "\xD0\xB8\xD0\xBC\xD1\x8F\r\n");
    quit();
    connectAndSelectAll();
    prompts_->answer(QStringLiteral("x")).cancel().answer(QStringLiteral("имя"));

    QTest::mouseClick(Form1->RenameButton, Qt::LeftButton);

    const std::vector<Asked> asked = inputs(*prompts_);
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0].caption, QStringLiteral("Переименовка a"));
    EXPECT_EQ(asked[1].value, QStringLiteral("x"));
    EXPECT_EQ(asked[2].value, QStringLiteral("x"));
    EXPECT_EQ(files(), (Lines{"x", "b", "\xD0\xB8\xD0\xBC\xD1\x8F"}));
    EXPECT_EQ(status(), QStringLiteral("Rename success"));
    EXPECT_EQ(Form1->ListBox3->count(), 0);
    EXPECT_TRUE(prompts_->errors().isEmpty());
    disconnectAndCheckScript();
}

TEST_F(RemoteBatch, DeleteAsksUntilAllAndAFailureEndsTheBatch)
{
    scriptLogin();
    server.expect("DELE a").send("250 deleted\r\n");
    listing(FileLine + "b\r\n" + FileLine + "c\r\n");
    // No listing and no DELE c follow: after a failure on the server the batch stops, whereas the
    // local one above carries on silently.
    server.expect("DELE b").send("550 b: Permission denied\r\n");
    quit();
    connectAndSelectAll();
    QStringList asked;
    answerDelete(*prompts_, Pressed::All, asked);

    QTest::mouseClick(Form1->DeleteButton, Qt::LeftButton);

    // c is never asked about nor deleted: the failure emptied the list and its error ended the batch.
    EXPECT_EQ(asked, QStringList{"Удалить a?"});
    EXPECT_EQ(status(), QStringLiteral("Delete failure"));
    EXPECT_EQ(prompts_->errors(), QStringList{"550 b: Permission denied\r\n"});
    EXPECT_EQ(Form1->ListBox3->count(), 0);
    disconnectAndCheckScript();
}

TEST_F(RemoteBatch, DeleteOkCancelOkFromThePopup)
{
    scriptLogin();
    server.expect("DELE a").send("250 deleted\r\n");
    listing(FileLine + "b\r\n" + FileLine + "c\r\n");
    // b is cancelled, so DELE c comes straight after the refresh that followed a.
    server.expect("DELE c").send("250 deleted\r\n");
    listing(FileLine + "b\r\n");
    quit();
    connectAndSelectAll();
    QStringList asked;
    for (Pressed p : {Pressed::Ok, Pressed::Cancel, Pressed::Ok})
        answerDelete(*prompts_, p, asked);

    asEvent([] { Form1->Delete2->trigger(); });

    // The questions keep to the names first selected, although by the time c is asked about the
    // list has shrunk to b and c.
    EXPECT_EQ(asked, (QStringList{"Удалить a?", "Удалить b?", "Удалить c?"}));
    EXPECT_EQ(files(), Lines{"b"});
    EXPECT_EQ(status(), QStringLiteral("Delete success"));
    EXPECT_EQ(Form1->ListBox3->count(), 0);
    disconnectAndCheckScript();
}

}  // namespace
}  // namespace tolvex::test
