#pragma once
// The desktop's password store (a Secret Service such as GNOME Keyring or KWallet), asked
// one question at a time and waited for. Once it has failed to answer, it is taken as absent
// for the rest of this object's life, so a list of many sites costs one failure, not many.
#include <QString>

#include <optional>
#include <string>

class SecretStore {
public:
    enum class Found { Yes, Missing, NoStore };

    // The secret kept under reference, when found.
    Found read(const QString& reference, std::string& secret);
    // False when no store took it.
    bool write(const QString& reference, const std::string& secret);
    // Forgets the secret; an absent store or secret is no error.
    void remove(const QString& reference);

private:
    bool absent_ = false;
};
