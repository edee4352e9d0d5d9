// The plain value records of the account store: deep copies, exact
// field-by-field equality, and clones that the caller owns.

#include <vela/account/UserAccount.h>

namespace Vela {

// Permission

UserAccount::Permission::Permission() : globalRight(0) {}

UserAccount::Permission::Permission(const Permission& other) = default;

UserAccount::Permission::~Permission() = default;

// The map's own assignment leaves a record assigned to itself untouched.
UserAccount::Permission& UserAccount::Permission::operator=(const Permission& other) = default;

bool UserAccount::Permission::operator==(const Permission& other) const {
    return globalRight == other.globalRight && funcRights == other.funcRights;
}

// Group

UserAccount::Group::Group() = default;

UserAccount::Group::Group(const Group& other) = default;

UserAccount::Group::~Group() = default;

UserAccount::Group& UserAccount::Group::operator=(const Group& other) = default;

bool UserAccount::Group::operator==(const Group& other) const {
    return name == other.name && string2 == other.string2 && permission == other.permission;
}

UserAccount::Group* UserAccount::Group::Clone() const {
    return new Group(*this);
}

// User

UserAccount::User::User() = default;

UserAccount::User::User(const User& other) = default;

UserAccount::User::~User() = default;

UserAccount::User& UserAccount::User::operator=(const User& other) = default;

bool UserAccount::User::operator==(const User& other) const {
    return name == other.name && password == other.password && groupName == other.groupName &&
           string4 == other.string4 && string5 == other.string5 && string6 == other.string6 &&
           string7 == other.string7 && permission == other.permission;
}

UserAccount::User* UserAccount::User::Clone() const {
    return new User(*this);
}

}  // namespace Vela
