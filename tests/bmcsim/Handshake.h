// The managed system's side of Open Session and RAKP 1 to 4.
#pragma once

#include <optional>
#include <string>

#include "Controller.h"
#include "Sessions.h"

namespace bmcsim {

struct HandshakeReply {
  uint8_t payloadType = 0;
  Bytes payload;
  const ReplyRule* rule = nullptr;  // drop, delay and repeat are the sender's, and so is logging them
  std::string summary;              // for the log
};

// Each returns the reply, or nothing when the request is dropped unanswered.
std::optional<HandshakeReply> answerOpenSession(Controller& bmc, const Bytes& request, const Peer& from,
                                                Clock::time_point now);
std::optional<HandshakeReply> answerRakp1(Controller& bmc, const Bytes& request, Clock::time_point now);
std::optional<HandshakeReply> answerRakp3(Controller& bmc, const Bytes& request, Clock::time_point now);

}  // namespace bmcsim
