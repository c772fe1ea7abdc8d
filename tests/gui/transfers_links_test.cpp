// Where a download or a folder walk may write: never through a link of the file's name (asked
// about as a link, replaced as one), never into a linked folder (passed over and named), and a
// resume of a local file larger than the server's is asked about again.
#include "app/controls/TDirectoryListBox.h"
#include "tests/gui/transfers_fixture.h"
#include "tests/support/TempDir.h"

#include <QDir>

#include <filesystem>

namespace tolvex::test {
namespace {

namespace fs = std::filesystem;

class LinksTest : public TransferTest {
protected:
    // The confirmation is answered by the first answer queued, the prompts after it by the next.
    void downloadSelected(const Lines& names)
    {
        select(*Form1->ListView1, names);
        asEvent([] { Form1->DownloadButtonClick(); });
    }

    // The overwrite prompt answered by press; whether it offered "Продолжить" is kept.
    void answerNoting(Press press)
    {
        prompts_->dialogActs([this, press](QDialog& d) {
            auto& form = static_cast<TForm3&>(d);
            overwriteTexts.append(form.Label1->text());
            continueOffered.push_back(form.Button2->isEnabled());
            othersOffered.push_back(form.Button4->isEnabled() || form.CheckBox1->isEnabled());
            (press == Press::Overwrite ? form.Button1 : form.Button3)->click();
        });
    }

    void walk(void (TForm1::*run)(), const Lines& stack)
    {
        Form1->FolderStack = stack;
        asEvent([run] { (Form1->*run)(); });
    }

    ScriptedFtpServer& cwd(const std::string& folder, const std::string& relisting)
    {
        server.expect("CWD " + folder).send("250 ok\r\n");
        return listing(relisting);
    }

    std::vector<bool> continueOffered;
    std::vector<bool> othersOffered;  // "replace if newer" or the box for the rest
    TempDir outside_{"tolvex-outside"};
};

struct LinkCase {
    const char* name;
    bool toFolder;  // else to a file
    Press press;
};

void PrintTo(const LinkCase& c, std::ostream* out) { *out << c.name; }

class LinkOfThatName : public LinksTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(LinkOfThatName, IsAskedAboutAsALinkAndReplacedAsOneLeavingItsTargetAlone)
{
    const LinkCase& c = GetParam();
    const fs::path target = c.toFolder ? outside_.mkdir("target") : outside_.write("target", "precious");
    fs::create_symlink(target, local_.path() / "notes.txt");
    const std::string listed = fileLine("notes.txt", 5);
    connected(listed);
    if (c.press == Press::Overwrite)
        retr("notes.txt", "fresh", listed);
    quit();
    start();
    prompts_->answer();
    answerNoting(c.press);
    downloadSelected({"notes.txt"});

    EXPECT_TRUE(prompts_->errors().isEmpty()) << prompts_->errors().join(' ').toStdString();
    EXPECT_EQ(overwriteTexts, QStringList{"notes.txt повтор (символическая ссылка) !!!"});
    EXPECT_EQ(continueOffered, std::vector<bool>{false});
    EXPECT_EQ(othersOffered, std::vector<bool>{false});
    EXPECT_TRUE(Form3->Button2->isEnabled());  // the next ordinary prompt offers it again
    EXPECT_TRUE(Form3->Button4->isEnabled());
    EXPECT_TRUE(Form3->CheckBox1->isEnabled());
    if (c.toFolder)
        EXPECT_TRUE(fs::is_empty(target));
    else
        EXPECT_EQ(outside_.read("target"), "precious");
    const fs::path local = local_.path() / "notes.txt";
    if (c.press == Press::Overwrite) {
        EXPECT_FALSE(fs::is_symlink(local));
        EXPECT_EQ(local_.read("notes.txt"), "fresh");
    } else {
        EXPECT_TRUE(fs::is_symlink(local));
    }
    EXPECT_EQ(pending(), Lines{});
    disconnectAndCheckScript();
}

INSTANTIATE_TEST_SUITE_P(Cases, LinkOfThatName,
                         ::testing::Values(LinkCase{"ToAFileReplaced", false, Press::Overwrite},
                                           LinkCase{"ToAFileSkipped", false, Press::Skip},
                                           LinkCase{"ToAFolderReplaced", true, Press::Overwrite},
                                           LinkCase{"ToAFolderSkipped", true, Press::Skip}),
                         [](const auto& info) { return std::string(info.param.name); });

struct LargerCase {
    const char* name;
    Press second;
};

void PrintTo(const LargerCase& c, std::ostream* out) { *out << c.name; }

class ResumeOfALargerLocalFile : public LinksTest, public ::testing::WithParamInterface<LargerCase> {};

TEST_P(ResumeOfALargerLocalFile, IsAskedAgainWithoutRestartingPastTheEnd)
{
    const LargerCase& c = GetParam();
    local_.write("report.txt", "an older and longer local file");
    const std::string listed = fileLine("report.txt", 3);
    connected(listed);
    if (c.second == Press::Overwrite)
        retr("report.txt", "new", listed);
    quit();
    start();
    prompts_->answer();
    answer(Press::Continue);
    answerNoting(c.second);
    downloadSelected({"report.txt"});

    EXPECT_TRUE(prompts_->errors().isEmpty()) << prompts_->errors().join(' ').toStdString();
    EXPECT_EQ(overwriteTexts, (QStringList{"report.txt повтор !!!", "report.txt больше, чем на сервере !!!"}));
    EXPECT_EQ(continueOffered, std::vector<bool>{false});
    EXPECT_EQ(othersOffered, std::vector<bool>{false});
    EXPECT_EQ(local_.read("report.txt"), c.second == Press::Overwrite ? "new" : "an older and longer local file");
    disconnectAndCheckScript();
    for (const std::string& sent : sentAfterFirstListing())
        EXPECT_NE(sent.rfind("REST", 0), 0u) << sent;
}

INSTANTIATE_TEST_SUITE_P(Cases, ResumeOfALargerLocalFile,
                         ::testing::Values(LargerCase{"Replaced", Press::Overwrite}, LargerCase{"Skipped", Press::Skip}),
                         [](const auto& info) { return std::string(info.param.name); });

// up/a is a link to a folder outside the tree that holds secret.txt; the upload sends a1.txt
// from up itself and never what lies behind the link, and ends above up.
TEST_F(LinksTest, AnUploadPassesALinkedFolderOverAndNamesIt)
{
    outside_.write("secret.txt", "secret");
    local_.write("up/a1.txt", "a1");
    fs::create_symlink(outside_.path(), local_.path() / "up" / "a");
    connected("");
    server.expect("MKD up").send("257 made\r\n");
    listing(folderLine("up"));
    cwd("up", "");
    stor("a1.txt", fileLine("a1.txt", 2));
    cwd("..", folderLine("up"));
    quit();
    start();
    Form1->DirectoryListBox1->setDirectory(QString::fromStdString((local_.path() / "up").string()));
    walk(&TForm1::UploadDir, {"up"});

    EXPECT_TRUE(prompts_->errors().isEmpty()) << prompts_->errors().join(' ').toStdString();
    EXPECT_EQ(server.dataReceived(), "a1");
    EXPECT_EQ(prompts_->messages(),
              QStringList{QString::fromStdString("Ссылки на папки пропущены: " + (local_.path() / "up" / "a").string())});
    EXPECT_EQ(fs::current_path(), local_.path());
    EXPECT_EQ(Form1->DirectoryListBox1->Directory(), QDir::currentPath());
    disconnectAndCheckScript();
}

// Local A/B is a link to a folder outside: remote B is neither entered nor written through it,
// the rest of A arrives, and the walk ends where it started.
TEST_F(LinksTest, ADownloadPassesALocalLinkedFolderOverAndNamesIt)
{
    fs::create_directory(local_.path() / "A");
    fs::create_symlink(outside_.path(), local_.path() / "A" / "B");
    const std::string root = folderLine("A");
    const std::string a = folderLine("B") + fileLine("a1", 2);
    connected(root);
    cwd("A", a);
    retr("a1", "a1", a);
    cwd("..", root);
    quit();
    start();
    const fs::path start = fs::current_path();
    walk(&TForm1::DownloadDir, {"A"});

    EXPECT_TRUE(prompts_->errors().isEmpty()) << prompts_->errors().join(' ').toStdString();
    EXPECT_EQ(local_.read("A/a1"), "a1");
    EXPECT_TRUE(fs::is_empty(outside_.path()));
    EXPECT_EQ(prompts_->messages(),
              QStringList{QString::fromStdString("Ссылки на папки пропущены: " + (local_.path() / "A" / "B").string())});
    EXPECT_EQ(fs::current_path(), start);
    disconnectAndCheckScript();
}

}  // namespace
}  // namespace tolvex::test
