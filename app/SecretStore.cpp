/*
 * Asks the desktop's keychain for one secret at a time, turning the library's asynchronous jobs
 * into calls that return once the answer is there. read, write and remove share the flag absent_:
 * once it is set they return without starting a job, and nothing here clears it.
 */
#include "app/SecretStore.h"

#include <QEventLoop>
#include <qt6keychain/keychain.h>

namespace {

const QString service = QStringLiteral("tolvex");

// Runs the job to its end; the user's input waits meanwhile, as the store may be asking the
// user to unlock it.
QKeychain::Error run(QKeychain::Job& job, const QString& reference)
{
    // The job lives on the caller's stack and its result is read after it has finished, so it must
    // not delete itself.
    job.setAutoDelete(false);
    // Never the library's own clear-text file in place of a real store.
    job.setInsecureFallback(false);
    job.setKey(reference);
    QEventLoop loop;
    bool finished = false;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    job.start();
    // If the job finishes inside start(), quit() comes before exec() and has no effect; without
    // this test the loop would wait for a signal already sent.
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return job.error();
}

}  // namespace

SecretStore::Found SecretStore::read(const QString& reference, std::string& secret)
{
    if (absent_)
        return Found::NoStore;
    QKeychain::ReadPasswordJob job(service);
    switch (run(job, reference)) {
    case QKeychain::NoError: {
        const QByteArray data = job.binaryData();
        secret.assign(data.constData(), std::size_t(data.size()));
        return Found::Yes;
    }
    case QKeychain::EntryNotFound:
        return Found::Missing;
    default:
        absent_ = true;
        return Found::NoStore;
    }
}

bool SecretStore::write(const QString& reference, const std::string& secret)
{
    if (absent_)
        return false;
    QKeychain::WritePasswordJob job(service);
    job.setBinaryData(QByteArray(secret.data(), qsizetype(secret.size())));
    absent_ = run(job, reference) != QKeychain::NoError;
    return !absent_;
}

void SecretStore::remove(const QString& reference)
{
    if (absent_)
        return;
    QKeychain::DeletePasswordJob job(service);
    const QKeychain::Error error = run(job, reference);
    // A secret that is missing or cannot be deleted leaves the store in use; other errors mark it
    // absent.
    if (error != QKeychain::NoError && error != QKeychain::EntryNotFound && error != QKeychain::CouldNotDeleteEntry)
        absent_ = true;
}
