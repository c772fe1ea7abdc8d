// The window lists the servers people run, each in its own way (MLSD where offered, LIST where
// not), into the same folders and four columns: names, sizes and dates as the server has them.
#include "app/MessageLog.h"
#include "app/Unit1.h"
#include "app/controls/TListView.h"
#include "tests/gui/support/Session.h"
#include "tests/support/DebianPackages.h"
#include "tests/support/RealFtpServer.h"
#include "tests/support/TestCa.h"
#include "tests/support/TlsFtpServer.h"

#include <QTest>
#include <QToolButton>

#include <ctime>
#include <fstream>
#include <memory>
#include <variant>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvex::test {
namespace {

using Lines = std::vector<std::string>;

// Runs one listing test against four FTP servers and expects the same names, sizes and permissions
// from each, whichever command the listing came by. A Case says which server to start and which
// command the window must have used. SetUp starts that server and copies its port, login and root
// folder into plain members, so the test body need not know the server's type. It then makes the
// files with a fixed time, before the window connects.
struct Case {
    const char* name;
    std::optional<TlsFtpKind> kind;  // none: pyftpdlib
    // Also picks the date check: the text after MLSD is compared in full, the text after LIST only
    // for its month and year.
    const char* listedBy;
};

// Read before the window tests give HOME a folder of their own.
const std::string packageCache = debianPackageCache().string();

// 2020-03-15 10:30:00 UTC: far enough back that every LIST shows the year.
constexpr std::time_t stamp = 1584268200;

class RealServersListing : public WindowTest, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override
    {
        if (GetParam().kind) {
            if (!TlsFtpServer::available(*GetParam().kind))
                GTEST_SKIP() << GetParam().name << " logs in system users, and no user can be made here";
            // Set before the server is constructed, with the path read while HOME was still the
            // user's own.
            const ScopedEnvironment cache("TOLVEX_DEB_CACHE", packageCache);
            auto served = std::make_unique<TlsFtpServer>(*GetParam().kind, TlsFtpServer::Plain{});
            port_ = served->port();
            user_ = served->user();
            password_ = served->password();
            root_ = served->root();
            server_ = std::move(served);
        } else {
            auto served = std::make_unique<RealFtpServer>();
            port_ = served->port();
            user_ = served->user();
            password_ = served->password();
            root_ = served->root();
            server_ = std::move(served);
        }
        // The temporary stream closes at the end of this statement, so no late write can move the
        // time set below.
        std::ofstream(root_ / "readme.txt") << "seventeen bytes!\n";
        std::filesystem::create_directory(root_ / "docs");
        // Access time first, then modification time; the second is the one a listing shows.
        const struct timespec times[2] = {{stamp, 0}, {stamp, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (root_ / "readme.txt").c_str(), times, 0), 0);
        // A system user's folder must be theirs to list.
        struct stat owner {};
        ASSERT_EQ(::stat(root_.c_str(), &owner), 0);
        for (const char* name : {"readme.txt", "docs"})
            ASSERT_EQ(::chown((root_ / name).c_str(), owner.st_uid, owner.st_gid), 0);
    }

    // Needs a server stored by SetUp: until then the variant holds an empty pointer of its first
    // type.
    std::string log() const
    {
        if (const auto* tls = std::get_if<std::unique_ptr<TlsFtpServer>>(&server_))
            return (*tls)->log();
        return std::get<std::unique_ptr<RealFtpServer>>(server_)->log();
    }

    std::uint16_t port_ = 0;
    std::string user_, password_;
    std::filesystem::path root_;
    std::variant<std::unique_ptr<TlsFtpServer>, std::unique_ptr<RealFtpServer>> server_;
};

TEST_P(RealServersListing, NamesSizesAndDatesInTheSameColumns)
{
    quickConnect(*prompts_, port_, QString(), QString::fromStdString(user_), QString::fromStdString(password_), true);
    ASSERT_EQ(status(), QStringLiteral("List success")) << log();
    EXPECT_EQ(folders(), Lines{"docs"});
    EXPECT_EQ(files(), Lines{"readme.txt"});
    const EntryModel& model = Form1->ListView1->model();
    EXPECT_EQ(model.index(0, 1).data().toString(), QStringLiteral("17"));
    const QString date = model.index(0, 2).data().toString();
    // MLSD gives times in UTC and the window shows them in local time, so at UTC+3 the stamp of
    // 10:30 must read "2020-03-15 13:30". LIST text is in the server's own style, so only its
    // parts are checked.
    if (std::string(GetParam().listedBy) == "MLSD") {
        std::tm local{};
        ::localtime_r(&stamp, &local);
        char text[32];
        EXPECT_EQ(date.toStdString(), std::string(text, std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local)));
    } else {
        EXPECT_TRUE(date.contains(QStringLiteral("Mar")) && date.contains(QStringLiteral("2020"))) << date.toStdString();
    }
    EXPECT_EQ(model.index(0, 3).data().toString(), QStringLiteral("-rw-r--r--"));
    const QString shown = Form1->MessageLog1->text();
    // The space before and the newline after keep a longer word with the same letters from
    // matching.
    EXPECT_TRUE(shown.contains(QStringLiteral(" ") + QString::fromLatin1(GetParam().listedBy) + QStringLiteral("\n")))
        << shown.toStdString();
    QTest::mouseClick(Form1->DisconnectButton, Qt::LeftButton);
    EXPECT_TRUE(prompts_->errors().isEmpty()) << prompts_->errors().join(QLatin1Char('|')).toStdString();
}

// The last argument puts the case name into the test's name, where googletest takes only letters,
// digits and underscores, hence pure_ftpd.
INSTANTIATE_TEST_SUITE_P(Servers, RealServersListing,
                         ::testing::Values(Case{"pyftpdlib", std::nullopt, "MLSD"},
                                           Case{"vsftpd", TlsFtpKind::Vsftpd, "LIST"},
                                           Case{"proftpd", TlsFtpKind::Proftpd, "MLSD"},
                                           Case{"pure_ftpd", TlsFtpKind::PureFtpd, "MLSD"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolvex::test
