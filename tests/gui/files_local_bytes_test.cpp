// Local names are bytes, shown decoded: names that are no UTF-8 stay two files, not one, and each
// can be uploaded, renamed and deleted under its own name.
#include "app/controls/TDirectoryListBox.h"
#include "tests/gui/transfers_fixture.h"

#include <QMessageBox>
#include <QPushButton>

#include <filesystem>
#include <fstream>

namespace tolvex::test {
namespace {

namespace fs = std::filesystem;

// Two names that differ in one byte that is no UTF-8 in either.
const std::string First = "caf\xE9.txt";
const std::string Second = "caf\xE8.txt";

enum class Op { Upload, Rename, Delete };

struct BytesCase {
    const char* name;
    Op op;
};

void PrintTo(const BytesCase& c, std::ostream* out) { *out << c.name; }

class NonUtf8LocalName : public TransferTest, public ::testing::WithParamInterface<BytesCase> {
protected:
    void SetUp() override
    {
        std::ofstream(local_.path() / First) << "first";
        std::ofstream(local_.path() / Second) << "second";
        Form1->FileListBox1->Update();
    }

    bool has(const std::string& name) const { return fs::exists(local_.path() / name); }
};

TEST_P(NonUtf8LocalName, IsListedShownAndUsedByItsOwnBytes)
{
    const BytesCase& c = GetParam();
    const Lines listed{Form1->FileListBox1->nameAt(0), Form1->FileListBox1->nameAt(1)};
    EXPECT_EQ(Form1->FileListBox1->count(), 2);
    EXPECT_EQ(listed, (Lines{Second, First}));  // "cafи" before "cafй"
    EXPECT_EQ(Form1->FileListBox1->textAt(1), QStringLiteral("cafй.txt"));

    connected("");
    if (c.op == Op::Upload)
        stor(First, fileLine(First, 5));
    quit();
    start();
    select(*Form1->FileListBox1, {First});
    switch (c.op) {
    case Op::Upload:
        prompts_->answer();
        asEvent([] { Form1->UploadButtonClick(); });
        EXPECT_EQ(server.dataReceived(), "first");
        EXPECT_TRUE(has(First));
        break;
    case Op::Rename:
        prompts_->answer(QStringLiteral("renamed.txt"));
        asEvent([] { Form1->Rename3Click(); });
        EXPECT_FALSE(has(First));
        EXPECT_TRUE(has("renamed.txt"));
        break;
    case Op::Delete:
        prompts_->dialogActs([](QDialog& dialog) {
            auto& box = dynamic_cast<QMessageBox&>(dialog);
            box.button(QMessageBox::Ok)->click();
        });
        asEvent([] { Form1->Delete4Click(); });
        EXPECT_FALSE(has(First));
        break;
    }
    EXPECT_TRUE(prompts_->errors().isEmpty()) << prompts_->errors().join(' ').toStdString();
    EXPECT_TRUE(has(Second));
    disconnectAndCheckScript();
}

INSTANTIATE_TEST_SUITE_P(Cases, NonUtf8LocalName,
                         ::testing::Values(BytesCase{"Uploaded", Op::Upload}, BytesCase{"Renamed", Op::Rename},
                                           BytesCase{"Deleted", Op::Delete}),
                         [](const auto& info) { return std::string(info.param.name); });

// Two folders whose names differ in a byte that is no UTF-8 stay two; one opened and uploaded
// goes to the server under its own bytes, with its file and its sub-folder's.
class LocalFolderBytes : public TransferTest {};

TEST_F(LocalFolderBytes, ANonUtf8LocalFolderIsListedOpenedAndUploadedByItsOwnBytes)
{
    const std::string folder = "d\xE9";
    const std::string inner = "s\xE8";
    fs::create_directories(local_.path() / folder / inner);
    fs::create_directory(local_.path() / "d\xE8");
    std::ofstream(local_.path() / folder / First) << "first";
    std::ofstream(local_.path() / folder / inner / Second) << "second";
    connected("");
    server.expect("MKD " + folder).send("257 made\r\n");
    listing(folderLine(folder));
    server.expect("CWD " + folder).send("250 ok\r\n");
    listing("");
    server.expect("MKD " + inner).send("257 made\r\n");
    listing(folderLine(inner));
    server.expect("CWD " + inner).send("250 ok\r\n");
    listing("");
    stor(Second, fileLine(Second, 6));
    server.expect("CWD ..").send("250 ok\r\n");
    listing(folderLine(inner));
    server.expect("CWD ..").send("250 ok\r\n");
    listing(folderLine(folder));
    server.expect("CWD " + folder).send("250 ok\r\n");
    listing(folderLine(inner));
    stor(First, folderLine(inner) + fileLine(First, 5));
    server.expect("CWD ..").send("250 ok\r\n");
    listing(folderLine(folder));
    quit();
    start();
    TDirectoryListBox& folders = *Form1->DirectoryListBox1;
    folders.setDirectory(QString::fromStdString(local_.path().string()));
    const int first = folders.currentRow() + 1;
    ASSERT_EQ(folders.count(), first + 2);
    EXPECT_EQ((Lines{folders.nameAt(first), folders.nameAt(first + 1)}), (Lines{"d\xE8", folder}));
    ASSERT_TRUE(folders.open(first + 1));
    EXPECT_EQ(fs::current_path(), local_.path() / folder);
    EXPECT_EQ(Form1->FileListBox1->count(), 1);

    Form1->FolderStack = {folder};
    asEvent([] { Form1->UploadDir(); });
    EXPECT_TRUE(prompts_->errors().isEmpty()) << prompts_->errors().join(' ').toStdString();
    EXPECT_EQ(server.dataReceived(), "secondfirst");
    EXPECT_EQ(fs::current_path(), local_.path());
    disconnectAndCheckScript();
}

}  // namespace
}  // namespace tolvex::test
