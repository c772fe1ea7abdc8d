/*
 * Opens and keeps site passwords, preferring the desktop's store and falling back to a protected
 * value kept with the site. keep() returns either a reference into the store or the protected
 * value, with the other field empty, and open() turns such a pair back into the password.
 */
#include "app/StoredPasswords.h"

#include <QUuid>

StoredPasswords::StoredPasswords() : encrypted_(platform::ProtectedValues::defaultKeyFile()) {}

std::optional<std::string> StoredPasswords::open(const Stored& stored, Unopened* why)
{
    if (!stored.reference.empty()) {
        if (const auto known = fromStore_.find(stored.reference); known != fromStore_.end())
            return known->second;
        std::string secret;
        if (store_.read(QString::fromStdString(stored.reference), secret) == SecretStore::Found::Yes)
            return fromStore_[stored.reference] = secret;
        // An empty value beside a reference is no empty password: the password is in the store.
        if (stored.pass.empty()) {
            if (why)
                *why = Unopened::NotInStore;
            return std::nullopt;
        }
    }
    // Reached without a reference, or when the store did not give the secret but a protected value
    // stands beside the reference.
    std::optional<std::string> password = encrypted_.unprotect(stored.pass);
    if (!password && why)
        *why = Unopened::DoesNotDecrypt;
    return password;
}

StoredPasswords::Stored StoredPasswords::keep(const std::string& password, std::string reference, bool storeHoldsIt)
{
    // storeHoldsIt is the caller's word that this password is already there; nothing is written or
    // checked then.
    if (!reference.empty() && storeHoldsIt)
        return {"", reference};
    if (reference.empty())
        reference = newReference();
    if (store_.write(QString::fromStdString(reference), password))
        return {"", reference};
    // The reference is dropped after the failed write, so open() goes straight to the protected
    // value.
    return {encrypted_.protect(password), ""};
}

void StoredPasswords::forget(const std::string& reference)
{
    store_.remove(QString::fromStdString(reference));
}

std::string StoredPasswords::newReference()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}
