// The user table as peers read it: Get User Access and Get User Name of the LAN channel's users
// (the scenario's users, user ID 1 first).
#include <algorithm>
#include <iterator>

#include "Commands.h"
#include "ConfigParameters.h"
#include "RequestReader.h"
#include "UserWire.h"

namespace bmcsim {

namespace {

// The user of a user ID, null when the ID is in range but nobody has it; false when out of range.
bool lookUpUser(CommandContext& context, uint8_t id, const User*& user) {
  const std::vector<User>& users = context.bmc.state().users;
  if (id == 0 || id > useraccess::kMaxUserIds) return false;
  user = id <= users.size() ? &users[id - 1] : nullptr;
  return true;
}

IpmiReply getUserAccess(const IpmiRequest& request, CommandContext& context) {
  RequestReader in(request.data);
  uint8_t number = requestedChannel(in.u8() & useraccess::kChannelMask, context.transport);
  uint8_t id = in.u8() & useraccess::kUserIdMask;
  in.complete();
  const User* user = nullptr;
  if (number != channel::kPrimaryLan || !lookUpUser(context, id, user)) return completion(cc::kInvalidDataField);
  const std::vector<User>& users = context.bmc.state().users;
  uint8_t enabled = uint8_t(std::count_if(users.begin(), users.end(), [](const User& u) { return u.enabled; }));
  uint8_t status = user == nullptr ? 0 : user->enabled ? useraccess::kEnabledStatus : useraccess::kDisabledStatus;
  uint8_t access = user == nullptr ? useraccess::kNoAccess
                                   : uint8_t(useraccess::kIpmiMessagingBit | user->privilegeLimit);
  return {cc::kOk, {useraccess::kMaxUserIds, uint8_t(status | enabled), 0x00, access}};
}

IpmiReply getUserName(const IpmiRequest& request, CommandContext& context) {
  RequestReader in(request.data);
  uint8_t id = in.u8() & useraccess::kUserIdMask;
  in.complete();
  const User* user = nullptr;
  if (!lookUpUser(context, id, user)) return completion(cc::kInvalidDataField);
  Bytes name(useraccess::kNameSize, 0x00);
  if (user != nullptr) std::copy_n(user->name.begin(), std::min(user->name.size(), name.size()), name.begin());
  return {cc::kOk, name};
}

using namespace privilege;

const CommandEntry kCommands[] = {
    {netfn::kApp, usercmd::kGetUserAccess, "Get User Access", kOperator, 0, getUserAccess},
    {netfn::kApp, usercmd::kGetUserName, "Get User Name", kOperator, 0, getUserName},
};

}  // namespace

const CommandFamily userFamily = {"user", kCommands, std::size(kCommands), nullptr, nullptr, nullptr};

}  // namespace bmcsim
