/*
 * Builds the vsftpd configuration shared by the tests and runs a plain vsftpd with it. PlainVsftpd
 * creates its user, then lets startOnFreePort call back with a port, for which it writes the file
 * and starts the child. Callers that want TLS add their lines to the same list before joinedLines
 * makes the text. The user outlives the process, which fixes the order in constructor and
 * destructor.
 */
#include "tests/support/Vsftpd.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/ThrowawayUser.h"

#include <pwd.h>
#include <unistd.h>

#include <stdexcept>

namespace tolvex::test {

namespace {
constexpr const char* kLog = "vsftpd.log";
}  // namespace

std::vector<std::string> vsftpdConfigLines(std::uint16_t port, const TempDir& work, const std::filesystem::path& log,
                                           bool ipv6)
{
    // vsftpd wants secure_chroot_dir to name an existing empty directory, so it is made before the
    // line that names it.
    work.mkdir("empty");
    // background=NO keeps vsftpd in the foreground, so the child process that was started is the
    // server itself and can be stopped as such.
    std::vector<std::string> lines = {
        "listen_port=" + std::to_string(port),
        "background=NO", "anonymous_enable=NO", "local_enable=YES", "write_enable=YES", "local_umask=022",
        "port_enable=YES", "connect_from_port_20=NO", "pasv_enable=YES", "seccomp_sandbox=NO",
        "secure_chroot_dir=" + (work.path() / "empty").string(), "chroot_local_user=NO", "pam_service_name=vsftpd",
        "xferlog_enable=NO", "vsftpd_log_file=" + log.string(), "dual_log_enable=NO",
        "log_ftp_protocol=YES", "delay_failed_login=0", "max_per_ip=0", "max_clients=0",
    };
    // vsftpd refuses listen and listen_ipv6 together, so each branch sets one and clears the
    // other.
    if (ipv6)
        lines.insert(lines.end(), {"listen=NO", "listen_ipv6=YES", "listen_address6=::1"});
    else
        lines.insert(lines.end(), {"listen=YES", "listen_ipv6=NO", "listen_address=127.0.0.1"});
    return lines;
}

std::string joinedLines(const std::vector<std::string>& lines)
{
    std::string text;
    // {"a=1", "b=2"} becomes "a=1\nb=2\n"; an empty list gives empty text.
    for (const std::string& line : lines)
        text.append(line).append("\n");
    return text;
}

bool PlainVsftpd::available() { return ThrowawayUser::possible(); }

PlainVsftpd::PlainVsftpd() : work_("tolvex-vsftpd"), root_("tolvex-vsftpd-root")
{
    user_ = std::make_unique<ThrowawayUser>(root_.path());
    process_ = startOnFreePort(
        [this](std::uint16_t port) {
            std::vector<std::string> lines = vsftpdConfigLines(port, work_, work_.path() / kLog);
            lines.emplace_back("ssl_enable=NO");
            const std::filesystem::path config = work_.write("vsftpd.conf", joinedLines(lines));
            return std::make_unique<ChildProcess>(std::vector<std::string>{"/usr/sbin/vsftpd", config.string()},
                                                  currentEnvironment(), work_.path() / kLog);
        },
        greetsOnLoopback, [this] { return log(); }, port_);
}

PlainVsftpd::~PlainVsftpd()
{
    // Stops the server before its account is removed.
    process_.reset();
    user_.reset();
}

const std::string& PlainVsftpd::user() const { return user_->name(); }
const std::string& PlainVsftpd::password() const { return user_->password(); }

void PlainVsftpd::handOver() const
{
    const passwd* entry = ::getpwnam(user_->name().c_str());
    if (entry == nullptr)
        throw std::runtime_error("no user " + user_->name());
    // Covers what lies below root(), not root() itself. lchown changes a symbolic link rather than
    // its target, which may lie outside the folder. The first failure throws and leaves the files
    // already visited with their new owner.
    for (const auto& file : std::filesystem::recursive_directory_iterator(root_.path()))
        if (::lchown(file.path().c_str(), entry->pw_uid, entry->pw_gid) != 0)
            throw std::runtime_error("cannot hand " + file.path().string() + " over");
}

std::string PlainVsftpd::log() const { return work_.exists(kLog) ? work_.read(kLog) : std::string(); }

}  // namespace tolvex::test
