// What a download may do to this side: a hidden file of that name is asked about, a folder of
// that name is left alone, a name from the server becomes a local name only when it is one, the
// folder walks never follow "." or "..", and a local folder that cannot be made or entered
// stops the walk before it fills another one.
#include "tests/gui/transfers_fixture.h"

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

namespace tolvex::test {
namespace {

// Both helpers block inside asEvent until the click or walk is over, so a test queues the server's
// script, calls start() and queues its prompts first, and checks results after.
class MendsTest : public TransferTest {
protected:
    // Runs a download of the selected remote files, the confirmation answered OK.
    void downloadSelected(const Lines& names)
    {
        select(*Form1->ListView1, names);
        // Queued ahead of the click because the confirmation opens inside it.
        prompts_->answer();
        asEvent([] { Form1->DownloadButtonClick(); });
    }

    void walkDown(const Lines& stack)
    {
        // The walk takes names from the end of the stack, so the last one given is visited first,
        // and it leaves the stack empty.
        Form1->FolderStack = stack;
        asEvent([] { Form1->DownloadDir(); });
    }
};

TEST_F(MendsTest, AHiddenLocalFileOfThatNameIsAskedAbout)
{
    local_.write(".config.txt", "mine");
    connected(fileLine(".config.txt", 6));
    quit();
    start();
    select(*Form1->ListView1, {".config.txt"});
    // Prompts are answered in the order queued: the confirmation first, then the overwrite
    // question.
    prompts_->answer();
    answer(Press::Skip);
    asEvent([] { Form1->DownloadButtonClick(); });
    EXPECT_EQ(overwriteTexts, QStringList{".config.txt повтор !!!"});
    EXPECT_EQ(local_.read(".config.txt"), "mine");
    disconnectAndCheckScript();
    // QUIT alone means Skip was settled locally, before any PORT or RETR went out.
    EXPECT_EQ(sentAfterFirstListing(), Lines{"QUIT"});
}

TEST_F(MendsTest, ALocalFolderOfThatNameFailsTheDownloadAndIsLeftAsItWas)
{
    // The server lists docs as a 5-byte file while here it is a folder with something in it, so a
    // download that removed or replaced the folder would show.
    local_.write("docs/inner.txt", "inner");
    connected(fileLine("docs", 5) + fileLine("next", 1));
    quit();
    start();
    downloadSelected({"docs", "next"});
    EXPECT_EQ(prompts_->errors(), QStringList{"Cannot download docs: a folder of that name is in the local folder."});
    EXPECT_EQ(local_.read("docs/inner.txt"), "inner");
    EXPECT_FALSE(local_.exists("next"));
    // The failure ends the whole batch: "next" is neither fetched nor left pending for a later
    // run.
    EXPECT_EQ(pending(), Lines{});
    disconnectAndCheckScript();
    EXPECT_EQ(sentAfterFirstListing(), Lines{"QUIT"});
}

class UnsafeFileName : public MendsTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(UnsafeFileName, StopsTheBatchNamingItBeforeAnythingIsWritten)
{
    const std::string name = GetParam();
    // Gives "a/b" a place to land. Without this folder a write through the name would fail by
    // itself and the emptiness check below would prove nothing.
    local_.mkdir("a");
    connected(fileLine("first", 1) + fileLine(name, 1) + fileLine("last", 1));
    // "first" still arrives, since each name is checked when its turn comes and not for the whole
    // batch in advance.
    retr("first", "1", fileLine("first", 1) + fileLine(name, 1) + fileLine("last", 1));
    quit();
    start();
    downloadSelected({"first", name, "last"});
    EXPECT_EQ(prompts_->errors(),
              QStringList{QString::fromStdString("Refused the name \"" + name +
                                                 "\" from the server: it is no plain local file or folder name.")});
    EXPECT_EQ(local_.read("first"), "1");
    EXPECT_FALSE(local_.exists("last"));
    EXPECT_TRUE(std::filesystem::is_empty(local_.path() / "a"));
    EXPECT_EQ(pending(), Lines{});
    disconnectAndCheckScript();
}

// Cases are labelled by index because a test name may hold only letters, digits and underscores,
// which none of these names is limited to.
INSTANTIATE_TEST_SUITE_P(Names, UnsafeFileName, ::testing::Values("..", ".", "a/b"),
                         [](const auto& info) { return std::to_string(info.index); });

TEST_F(MendsTest, AnUnsafeFolderNameStopsTheWalkBeforeAnyFolderBelowIsEntered)
{
    local_.mkdir("a");
    connected(folderLine("top"));
    server.expect("CWD top").send("250 ok\r\n");
    // "ok" stands before "a/b", so a walk that checked names one by one would have entered it
    // before reaching the bad one.
    listing(folderLine(".") + folderLine("..") + folderLine("ok") + folderLine("a/b") + fileLine("f", 1));
    quit();
    start();
    walkDown({"top"});
    EXPECT_EQ(prompts_->errors(),
              QStringList{"Refused the name \"a/b\" from the server: it is no plain local file or folder name."});
    // top itself was made, since its own name is fine, but neither "ok" nor "f" followed.
    EXPECT_TRUE(std::filesystem::is_empty(local_.path() / "top"));
    EXPECT_TRUE(std::filesystem::is_empty(local_.path() / "a"));
    EXPECT_EQ(Form1->FolderStack, Lines{});
    disconnectAndCheckScript();
    EXPECT_EQ(sentAfterFirstListing(), (Lines{"CWD top", "PORT *", "LIST", "QUIT"}));
}

TEST_F(MendsTest, TheWalkPassesOverDotEntriesAtTheTopAndBelow)
{
    const std::string inside = folderLine(".") + folderLine("..") + fileLine("f", 1);
    connected(folderLine(".") + folderLine("..") + folderLine("top"));
    server.expect("CWD top").send("250 ok\r\n");
    listing(inside);
    retr("f", "f", inside);
    // This is the walk's own way back out of top, not a visit to the ".." entry of the listing.
    server.expect("CWD ..").send("250 ok\r\n");
    listing(folderLine(".") + folderLine("..") + folderLine("top"));
    quit();
    start();
    walkDown({"..", "top", "."});
    EXPECT_TRUE(prompts_->errors().isEmpty()) << prompts_->errors().join(' ').toStdString();
    EXPECT_EQ(local_.read("top/f"), "f");
    EXPECT_EQ(std::filesystem::current_path(), local_.path());
    disconnectAndCheckScript();
    // The exact list shows that the dot entries cost no command: one CWD into top, one back, and
    // nothing for "." or "..".
    EXPECT_EQ(sentAfterFirstListing(),
              (Lines{"CWD top", "PORT *", "LIST", "PORT *", "RETR f", "PORT *", "LIST", "CWD ..", "PORT *", "LIST",
                     "QUIT"}));
}

// Root passes every permission check; this thread does not while one of these lives.
class WithoutPermissionOverride {
public:
    WithoutPermissionOverride()
    {
        syscall(SYS_capget, &header_, saved_);
        // Version 3 of the interface splits 64 capability bits over two structs, so both must be
        // read and written back.
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        // The three capabilities are bits 1, 2 and 3, all in the first struct, so the mask clears
        // 2 + 4 + 8 = 14. Only the effective set shrinks; the permitted set stays, which is what
        // lets the destructor raise them again.
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
        syscall(SYS_capset, &header_, reduced);
    }
    ~WithoutPermissionOverride() { syscall(SYS_capset, &header_, saved_); }
    // A copy would put the saved capabilities back when it died, while the first object still
    // relied on their absence.
    WithoutPermissionOverride(const WithoutPermissionOverride&) = delete;
    WithoutPermissionOverride& operator=(const WithoutPermissionOverride&) = delete;

private:
    // Pid 0 means the calling thread, so the object must be made and destroyed on the thread that
    // does the file work.
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
};

struct LocalFolderFault {
    const char* name;
    // Prepares the local folder before the connection is made and before permissions start to
    // count.
    std::function<void(const TempDir&)> arrange;
    QString error;
    bool remoteEntered;  // the remote folder is entered before the local one fails
};

void PrintTo(const LocalFolderFault& c, std::ostream* out) { *out << c.name; }

class LocalFolderThatCannotBeUsed : public MendsTest, public ::testing::WithParamInterface<LocalFolderFault> {};

TEST_P(LocalFolderThatCannotBeUsed, StopsTheWalkNamingIt)
{
    const LocalFolderFault& c = GetParam();
    c.arrange(local_);
    connected(folderLine("top"));
    // A folder that cannot be made stops the walk before any CWD, so the script expects one only
    // where the failure comes at entering.
    if (c.remoteEntered) {
        server.expect("CWD top").send("250 ok\r\n");
        listing(fileLine("f", 1));
    }
    quit();
    start();
    {
        // The inner block keeps the loss of privileges to the walk alone.
        const WithoutPermissionOverride asAUser;
        walkDown({"top"});
    }
    EXPECT_EQ(prompts_->errors(), QStringList{c.error});
    EXPECT_EQ(std::filesystem::current_path(), local_.path());
    // Had the walk gone on after failing to enter top, "f" would have landed here in the parent.
    EXPECT_FALSE(local_.exists("f"));
    EXPECT_EQ(Form1->FolderStack, Lines{});
    // Gives the owner full access again, as a plain user can neither remove entries from a 0555
    // folder nor list one of mode 0.
    chmod(local_.path().c_str(), 0700);
    chmod((local_.path() / "top").c_str(), 0700);
    disconnectAndCheckScript();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LocalFolderThatCannotBeUsed,
    ::testing::Values(
        LocalFolderFault{"AFileInTheWay", [](const TempDir& d) { d.write("top", "a file"); },
                         "Cannot create folder top: a file of that name is in the way.", false},
        LocalFolderFault{"AnUnwritableFolder", [](const TempDir& d) { chmod(d.path().c_str(), 0555); },
                         "Cannot create folder top: Permission denied.", false},
        LocalFolderFault{"AFolderThatCannotBeEntered", [](const TempDir& d) { chmod(d.mkdir("top").c_str(), 0); },
                         "Cannot open folder top: Permission denied.", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolvex::test
