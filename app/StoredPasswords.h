#pragma once
// A site's password as the site list keeps it: in the desktop's password store, the site
// keeping only the reference it is stored under, or, where no store runs, encrypted in the
// site itself. Either form is read wherever it is found; a password saved while a store runs
// goes there, so one encrypted before moves to the store at its next save.
#include "app/SecretStore.h"
#include "platform/ProtectedValue.h"

#include <optional>
#include <string>
#include <unordered_map>

class StoredPasswords {
public:
    // What a site stores: the encrypted password (empty when it is in the store) and the
    // reference into the store (empty when it is not).
    struct Stored {
        std::string pass;
        std::string reference;
        bool operator==(const Stored&) const = default;
    };

    enum class Unopened { DoesNotDecrypt, NotInStore };

    StoredPasswords();

    // The password, or why it cannot be had now.
    std::optional<std::string> open(const Stored& stored, Unopened* why = nullptr);
    // Whether the store holds exactly what open gave for this reference.
    bool inStore(const std::string& reference) const { return fromStore_.count(reference) != 0; }

    // What to store for password: the store under reference (a new one when empty; nothing
    // to write when the store holds it already), or, when no store takes it, the encrypted
    // value. Raises what encrypting raises.
    Stored keep(const std::string& password, std::string reference, bool storeHoldsIt);
    // Removes a reference no site uses any more from the store.
    void forget(const std::string& reference);

    static std::string newReference();

    const std::vector<platform::ProtectedValues::Tightened>& tightened() const { return encrypted_.tightened(); }

private:
    platform::ProtectedValues encrypted_;
    SecretStore store_;
    // What the store gave, by reference, so the same site is asked once.
    std::unordered_map<std::string, std::string> fromStore_;
};
