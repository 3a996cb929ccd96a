// The label scale's transfer request as the front end sends it: every form
// it may take and the words of each refusal, read through the real command
// so the argument framing is part of what is checked. No scale is contacted:
// each case fails in the reading, before anything is written or sent.
#include <string>

#include "app/devices/scale_probe.h"
#include "app/devices/scale_transfer.h"
#include "tests/app/support/command_fixture.h"

namespace kr::test {
namespace {

using nlohmann::json;

// Gives the refusal's text, or an empty string when the request reads, so an accepted request
// shows up as a mismatch against the expected message.
std::string read_error(const json& request) {
  try {
    devices::read_scale_sync_request(request);
  } catch (const Error& e) {
    return e.what();
  }
  return "";
}

TEST(ScaleSyncRequest, FormsThatRead) {
  // Only ip and pluFile are required: a missing port becomes the default and missing keys become
  // an empty list.
  auto r = devices::read_scale_sync_request(json::parse(R"({"ip":"10.0.0.9","pluFile":"/tmp/p.txt"})"));
  EXPECT_EQ(r.ip, "10.0.0.9");
  EXPECT_EQ(r.port, devices::kScaleDefaultPort);
  EXPECT_TRUE(r.keys.empty());

  r = devices::read_scale_sync_request(json::parse(R"({"ip":"a","pluFile":"b","port":5001})"));
  EXPECT_EQ(r.port, 5001);
  // A null port counts as left out. Null keys do not, and are refused in the table further down.
  r = devices::read_scale_sync_request(json::parse(R"({"ip":"a","pluFile":"b","port":null})"));
  EXPECT_EQ(r.port, devices::kScaleDefaultPort);

  // A key may be an object or a pair in the order key, plu, and one list may mix both. The two
  // entries for key 2 are both kept in order, so nothing is merged at this stage.
  r = devices::read_scale_sync_request(
      json::parse(R"({"ip":"a","pluFile":"b","keys":[{"key":1,"plu":1001},[2,1002],[2,1003]]})"));
  ASSERT_EQ(r.keys.size(), 3u);
  EXPECT_EQ(r.keys[0].key, 1u);
  EXPECT_EQ(r.keys[0].plu, 1001u);
  EXPECT_EQ(r.keys[1].key, 2u);
  EXPECT_EQ(r.keys[2].plu, 1003u);

  // The largest value 32 bits can hold, which a signed 32-bit reading would turn into -1.
  r = devices::read_scale_sync_request(json::parse(R"({"ip":"a","pluFile":"b","keys":[[4294967295,4294967295]]})"));
  EXPECT_EQ(r.keys[0].plu, 4294967295u);

  // A request may also be an array in the order ip, port, pluFile, keys. The null keeps the port's
  // place so that "b" is read as pluFile, and keys may be left off the end.
  r = devices::read_scale_sync_request(json::parse(R"(["a",null,"b"])"));
  EXPECT_EQ(r.port, devices::kScaleDefaultPort);
  EXPECT_TRUE(r.keys.empty());
}

TEST(ScaleSyncRequest, RefusalsNameWhatWasExpected) {
  // Range is checked on the number as sent: cut to 16 bits, 65536 and 4294967296 would both become
  // 0 and -1 would become 65535. 5001.0 is refused although it is whole, since its type is already
  // wrong. Field names are compared with their case, so "IP" leaves ip missing. An array that is
  // too short names the struct and its full length, while one that is too long only says that
  // fewer elements were expected.
  const struct {
    const char* request;
    const char* message;
  } cases[] = {
      {R"({"ip":"a","pluFile":"b","port":-1})", "invalid value: integer `-1`, expected u16"},
      {R"({"ip":"a","pluFile":"b","port":65536})", "invalid value: integer `65536`, expected u16"},
      {R"({"ip":"a","pluFile":"b","port":4294967296})", "invalid value: integer `4294967296`, expected u16"},
      {R"({"ip":"a","pluFile":"b","port":5001.0})", "invalid type: floating point `5001.0`, expected u16"},
      {R"({"ip":"a","pluFile":"b","port":"5001"})", "invalid type: string \"5001\", expected u16"},
      {R"({"ip":"a","pluFile":"b","keys":null})", "invalid type: null, expected a sequence"},
      {R"({"ip":"a","pluFile":"b","keys":[{"plu":1}]})", "missing field `key`"},
      {R"({"ip":"a","pluFile":"b","keys":[{"key":1}]})", "missing field `plu`"},
      {R"({"ip":"a","pluFile":"b","keys":[[3]]})", "invalid length 1, expected struct ScaleKey with 2 elements"},
      {R"({"ip":"a","pluFile":"b","keys":[[3,7,9]]})", "invalid length 3, expected fewer elements in array"},
      {R"({"ip":"a","pluFile":"b","keys":[[4294967296,1]]})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"ip":"a","pluFile":"b","keys":[[-1,1]]})", "invalid value: integer `-1`, expected u32"},
      {R"({"ip":"a","pluFile":"b","keys":[[7.5,1]]})", "invalid type: floating point `7.5`, expected u32"},
      {R"({"IP":"a","pluFile":"b"})", "missing field `ip`"},
      {R"({})", "missing field `ip`"},
      {R"(["a",5001])", "invalid length 2, expected struct ScaleSyncRequest with 4 elements"},
      {R"(["a",5001,"b",[],1])", "invalid length 5, expected fewer elements in array"},
      {R"("x")", "invalid type: string \"x\", expected struct ScaleSyncRequest"},
  };
  // EXPECT lets the loop go on after a mismatch, and the request printed with it shows which row
  // failed.
  for (const auto& c : cases) EXPECT_EQ(read_error(json::parse(c.request)), c.message) << c.request;
}

// Adds nothing to the fixture; it gives these tests a suite name of their own and brings in
// call().
class ScaleSyncCommand : public CommandTest {};

TEST_F(ScaleSyncCommand, AnUnreadableRequestIsTheArgumentsFault) {
  // Two of these are refused as an invalid value and "5001.0" as an invalid type, so the prefix
  // checked below stops after "invalid".
  for (const char* port : {"-1", "5001.0", "4294967296"}) {
    // The port is spliced in as text and then parsed, so each number reaches the command with the
    // JSON type its spelling gives it.
    auto r = call("scale_sync_plu", {{"request", json::parse(std::string(R"({"ip":"a","pluFile":"b","port":)") + port + "}")}});
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.body.starts_with("invalid args `request` for command `scale_sync_plu`: invalid ")) << r.body;
    EXPECT_TRUE(r.body.ends_with("expected u16")) << r.body;
  }
}

}  // namespace
}  // namespace kr::test
