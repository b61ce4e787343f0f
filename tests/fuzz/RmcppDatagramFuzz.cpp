// A received datagram of any content and 0 to 500 bytes must end in a result or an exception of
// the reader, never in a read outside it, a crash or undefined behaviour.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "FuzzSessions.h"
#include "PacketCodec.h"
#include "ReplyMatcher.h"

using namespace RmcppTransportPlugin;

namespace {

const size_t MAX_DATAGRAM = 500;  // the session never receives more

// Outcomes other than these exceptions abort the run.
template <typename Read>
void readExpectingOnlyReaderFailures(Read read) {
  try {
    read();
  } catch (const std::exception&) {
  } catch (int) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > MAX_DATAGRAM) return -1;
  const ByteVector datagram(data, data + size);

  for (int expectedType : {PAYLOAD_OPEN_SESSION_RESPONSE, PAYLOAD_RAKP2, PAYLOAD_RAKP4}) {
    readExpectingOnlyReaderFailures([&] {
      ByteVector payload;
      checkPreSessionResponse(datagram, payload, expectedType);
      if (payload.size() + 16 > size) std::abort();
    });
  }

  for (auto& session : RmcppFuzz::fuzzSessions().sessions) {
    readExpectingOnlyReaderFailures([&] {
      IpmiResponse response;
      std::memset(&response, 0, sizeof(response));
      session->parseResponse(response, datagram);
      if (response.dataLength > sizeof(response.data)) std::abort();
    });
  }

  // As the awaited reply of a Get Device ID in the session: whatever the bytes, the matcher takes
  // or drops them (the keys are sound, so there is no local failure). It throws only the fault of
  // a reply whose trailer verified, and always as a standard exception; a drop fails a wait with a
  // std::runtime_error.
  AwaitedReply awaited;
  awaited.kind = AwaitedReply::IPMI_MESSAGE;
  awaited.inSession = true;
  awaited.netFn = 0x07;
  awaited.cmd = 0x01;
  for (auto& session : RmcppFuzz::fuzzSessions().sessions) {
    InboundSequenceWindow window = session->inboundSeq;  // each input judged on the same window
    ReplyMatcher matcher(*session, awaited);
    TakenReply taken;
    ReceivedDatagram received{datagram, size == 0 ? ReceivedDatagram::EMPTY : ReceivedDatagram::READ};
    try {
      if (matcher.take(received, taken) && taken.response.dataLength > sizeof(taken.response.data)) std::abort();
    } catch (const std::exception&) {
      if (session->integAlgo == INTEG_NONE) std::abort();
    } catch (...) {
      std::abort();
    }
    if (matcher.dropped()) {
      try {
        matcher.failWithLastDrop();
      } catch (const std::runtime_error&) {
      } catch (...) {
        std::abort();
      }
    }
    session->inboundSeq = window;
  }
  return 0;
}
