// The system event log: Get SEL Info, Reserve SEL, Get SEL Entry and Clear SEL. The log and its
// reservation live in the controller's state for the whole bmcsim process.
#include <ctime>
#include <iterator>
#include <set>

#include "Commands.h"
#include "DcmiWire.h"
#include "RequestReader.h"
#include "ScenarioReader.h"
#include "SelWire.h"

namespace bmcsim {

namespace {

// The record ID sits little-endian at the record's start; every stored record is 16 bytes, so the
// two bytes are always there.
uint16_t recordId(const Bytes& record) { return readLe16(record, sel::kRecordIdOffset); }

// The index of a record by ID, 0000h the first and FFFFh the last; false when there is none.
bool findRecord(const SelState& log, uint16_t id, size_t& index) {
  // An empty log finds nothing, not even for 0000h or FFFFh.
  if (log.entries.empty()) return false;
  if (id == sel::kFirstRecord) {
    index = 0;
    return true;
  }
  if (id == sel::kLastRecord) {
    index = log.entries.size() - 1;
    return true;
  }
  // Any other ID is found by a linear scan; on failure index is left equal to the entry count.
  for (index = 0; index < log.entries.size(); ++index)
    if (recordId(log.entries[index]) == id) return true;
  return false;
}

// With capacity 64 and 3 entries this is 61 * 16 = 976 bytes; capacity 5000 and no entries gives
// 80000, capped to FFFEh. More entries than capacity gives 0.
uint16_t freeSpace(const SelState& log) {
  size_t records = log.capacity > log.entries.size() ? log.capacity - log.entries.size() : 0;
  size_t bytes = records * sel::kRecordSize;
  return static_cast<uint16_t>(bytes > sel::kMaxFreeSpace ? sel::kMaxFreeSpace : bytes);
}

// Erasing also cancels the reservation, so a later Clear SEL, even a status read, needs a new
// Reserve SEL first.
void erase(SelState& log) {
  log.entries.clear();
  log.reservation = sel::kNoReservation;
  log.lastEraseTimestamp = static_cast<uint32_t>(std::time(nullptr));
  log.inProgressReadsLeft = log.eraseInProgressReads;
}

// The erasure progress that a status read reports, one "in progress" read used up.
uint8_t takeErasureProgress(SelState& log) {
  // With eraseInProgressReads 2, the erase reply and the next two status reads say "in progress",
  // and the third status read says "completed".
  if (log.inProgressReadsLeft == 0) return sel::kErasureCompleted;
  --log.inProgressReadsLeft;
  return sel::kErasureInProgress;
}

IpmiReply getSelInfo(const IpmiRequest& request, CommandContext& context) {
  RequestReader(request.data).complete();
  const SelState& log = context.bmc.state().sel;
  Bytes data = {sel::kVersion};
  appendLe16(data, static_cast<uint16_t>(log.entries.size()));
  appendLe16(data, freeSpace(log));
  appendLe32(data, log.lastAddTimestamp);
  appendLe32(data, log.lastEraseTimestamp);
  data.push_back(sel::kOperationReserveSupported);
  return {cc::kOk, data};
}

// Takes no request data; the new reservation replaces the previous one.
IpmiReply reserveSel(const IpmiRequest& request, CommandContext& context) {
  RequestReader(request.data).complete();
  SelState& log = context.bmc.state().sel;
  ++log.lastReservationId;
  // Counting past FFFFh wraps to 0000h, which means no reservation, so the count skips to 0001h.
  if (log.lastReservationId == sel::kNoReservation) ++log.lastReservationId;
  log.reservation = log.lastReservationId;
  Bytes data;
  appendLe16(data, log.reservation);
  return {cc::kOk, data};
}

IpmiReply getSelEntry(const IpmiRequest& request, CommandContext& context) {
  RequestReader in(request.data);
  uint16_t reservation = in.le16();
  uint16_t id = in.le16();
  size_t offset = in.u8();
  uint8_t toRead = in.u8();
  in.complete();
  const SelState& log = context.bmc.state().sel;
  // A reservation is needed for a partial read and checked whenever one is given.
  if (reservation != sel::kNoReservation ? reservation != log.reservation : offset != 0)
    return completion(sel::kInvalidReservation);
  size_t index = 0;
  if (!findRecord(log, id, index)) return completion(cc::kDataNotPresent);
  // An offset of exactly 16 passes here and reads nothing; 17 or more is out of range.
  if (offset > sel::kRecordSize) return completion(cc::kParameterOutOfRange);
  // With FFh the rest of the record is read: offset 10 gives 6 bytes. Offset 10 with 8 bytes asked
  // gives 18 and is refused below.
  size_t length = toRead == sel::kReadToEnd ? sel::kRecordSize - offset : toRead;
  if (offset + length > sel::kRecordSize) return completion(sel::kCannotReturnRequestedBytes);

  Bytes data;
  // With the default log, reading 0000h replies next ID 0002h, and reading 0003h replies FFFFh.
  appendLe16(data, index + 1 < log.entries.size() ? recordId(log.entries[index + 1]) : sel::kLastRecord);
  const Bytes& record = log.entries[index];
  data.insert(data.end(), record.begin() + static_cast<long>(offset),
              record.begin() + static_cast<long>(offset + length));
  return {cc::kOk, data};
}

IpmiReply clearSel(const IpmiRequest& request, CommandContext& context) {
  RequestReader in(request.data);
  uint16_t reservation = in.le16();
  Bytes confirmation = in.bytes(3);
  uint8_t action = in.u8();
  in.complete();
  SelState& log = context.bmc.state().sel;
  // Unlike Get SEL Entry, Clear SEL never works without a reservation.
  if (reservation == sel::kNoReservation || reservation != log.reservation)
    return completion(sel::kInvalidReservation);
  if (confirmation != Bytes{sel::kConfirmC, sel::kConfirmL, sel::kConfirmR}) return completion(cc::kInvalidDataField);
  if (action == sel::kActionInitiateErase) {
    erase(log);
    // The reply reports progress without using up one of the in-progress reads.
    return {cc::kOk, {log.inProgressReadsLeft > 0 ? sel::kErasureInProgress : sel::kErasureCompleted}};
  }
  if (action == sel::kActionGetErasureStatus) return {cc::kOk, {takeErasureProgress(log)}};
  // Any action other than AAh or 00h is refused.
  return completion(cc::kInvalidDataField);
}

std::vector<Bytes> readEntries(const nlohmann::json& list) {
  if (!list.is_array()) fail("sel.entries", "expected an array of 16-byte records");
  std::vector<Bytes> entries;
  std::set<uint16_t> ids;
  for (size_t i = 0; i < list.size(); ++i) {
    std::string where = "sel.entries[" + std::to_string(i) + "]";
    Bytes record = readHexBytes(list[i], where);
    // Each record must be exactly 16 bytes, so later reads at fixed offsets stay inside it.
    if (record.size() != sel::kRecordSize) fail(where, "a record is 16 bytes");
    uint16_t id = recordId(record);
    // Both IDs are refused because Get SEL Entry reads them as the first and last record rather
    // than as an ID to match.
    if (id == sel::kFirstRecord || id == sel::kLastRecord) fail(where, "record ID 0000h and FFFFh are reserved");
    if (!ids.insert(id).second) fail(where, "record ID used twice");
    entries.push_back(record);
  }
  return entries;
}

void readSelScenario(const nlohmann::json& j, Scenario& s) {
  SelState& log = s.sel;
  allowOnly(j, "sel", {"entries", "capacity", "lastAddTimestamp", "lastEraseTimestamp", "eraseInProgressReads"});
  if (j.contains("entries")) {
    log.entries = readEntries(j["entries"]);
    // Taken from the timestamp of the last listed record; an empty list gives FFFFFFFFh.
    log.lastAddTimestamp = log.entries.empty() ? sel::kUnspecifiedTimestamp
                                               : readLe32(log.entries.back(), sel::kRecordTimestampOffset);
  }
  if (j.contains("capacity")) log.capacity = readUnsigned(j["capacity"], "sel.capacity", 0xFFFF);
  // Checked after both keys are read, so a list of 70 records without "capacity" fails against the
  // default of 64.
  if (log.capacity < log.entries.size()) fail("sel.capacity", "fewer records than the entries");
  // Read after "entries", so an explicit value overrides the one taken from the last record.
  if (j.contains("lastAddTimestamp"))
    log.lastAddTimestamp = readUnsigned(j["lastAddTimestamp"], "sel.lastAddTimestamp", 0xFFFFFFFF);
  if (j.contains("lastEraseTimestamp"))
    log.lastEraseTimestamp = readUnsigned(j["lastEraseTimestamp"], "sel.lastEraseTimestamp", 0xFFFFFFFF);
  if (j.contains("eraseInProgressReads"))
    log.eraseInProgressReads = readUnsigned(j["eraseInProgressReads"], "sel.eraseInProgressReads", 1000000);
}

// The controller keeps a SEL: the DCMI capability says so.
void applySelDefaults(Scenario& s) {
  // Uses operator[] on the parameter map, which creates the parameter if it is absent; the bit is
  // set only when the byte already exists.
  Bytes& capabilities = s.dcmi.parameters[dcmicaps::kParameterSupportedCapabilities];
  if (capabilities.size() > sel::kDcmiPlatformCapabilitiesByte)
    capabilities[sel::kDcmiPlatformCapabilitiesByte] |= sel::kDcmiSelLoggingBit;
}

using namespace privilege;

const CommandEntry kCommands[] = {
    {netfn::kStorage, selcmd::kGetSelInfo, "Get SEL Info", kUser, 0, getSelInfo},
    {netfn::kStorage, selcmd::kReserveSel, "Reserve SEL", kUser, 0, reserveSel},
    {netfn::kStorage, selcmd::kGetSelEntry, "Get SEL Entry", kUser, 0, getSelEntry},
    {netfn::kStorage, selcmd::kClearSel, "Clear SEL", kOperator, 0, clearSel},
};

}  // namespace

// Pairs this command table and its size with the scenario key "sel", readSelScenario and
// applySelDefaults.
const CommandFamily selFamily = {"sel", kCommands, std::size(kCommands), "sel", readSelScenario, applySelDefaults};

}  // namespace bmcsim
