// The Product, ProductBarcode and PackVariant records: defaults, both forms,
// both readers, the written form and the content tag.
#include <gtest/gtest.h>

#include <cmath>

#include "db/catalog/product_record.h"
#include "db/util/json_text.h"

namespace kr::db {
namespace {

// Feeds the same product JSON to two readers, one taking a parsed value and one taking text, and
// compares what they yield or how they refuse it; the writer's output is then checked to the byte.
// Most tests start from the object of required_product and change one part, so a refusal can be
// traced to that part. error_of turns a thrown Error into its message and returns a marker when
// nothing is thrown, so input wrongly accepted fails the comparison too. Exceptions of another
// type pass through it.
std::string error_of(auto&& fn) {
  try {
    fn();
  } catch (const Error& e) {
    return e.what();
  }
  return "<no error>";
}

// The 22 required keys with values of their type.
nlohmann::json required_product() {
  // price is the integer 12 here and comes back as 12.0 in the written form, since both readers
  // take a JSON integer where a double is wanted.
  return nlohmann::json::parse(R"({"id":"p1","barcodes":[],"name":"Eau","category":"","brand":"","price":12,
    "cost":1.5,"stock":0,"minStock":0,"unit":"","plu":"","wholesaleEnabled":false,"wholesalePrice":0,
    "wholesaleMinQty":0,"vatRate":0,"supplier":"","image":"","shortLabel":"","buttonColor":"",
    "allowPriceOverride":false,"isActive":true,"packSize":1})");
}

TEST(ProductRecord, RequiredKeysOnlyReadWithDefaultsAndWriteBack) {
  const nlohmann::json v = required_product();
  // One pass per reader: the first product comes from the parsed value, the second from its text,
  // and both must meet the same expectations.
  for (const Product& p : {read_catalog_product_arg(v), product_from_json(v.dump())}) {
    EXPECT_EQ(p.product_type, "stock");
    EXPECT_TRUE(p.barcode_metadata.empty());
    EXPECT_EQ(p.max_discount_percent, 100);
    // The comparison is on the whole string, so key order counts. Absent optionals are written in
    // two ways: barcode, shelf, note and sku appear as null, while tags and packVariants are left
    // out.
    EXPECT_EQ(product_to_json(p),
              R"({"id":"p1","productType":"stock","barcodes":[],"barcodeMetadata":[],"name":"Eau","familyId":null,)"
              R"("category":"","brand":"","price":12.0,"cost":1.5,"stock":0.0,"minStock":0.0,"unit":"","plu":"",)"
              R"("wholesaleEnabled":false,"wholesalePrice":0.0,"wholesaleMinQty":0.0,"vatRate":0.0,"supplier":"",)"
              R"("image":"","shortLabel":"","buttonColor":"","allowPriceOverride":false,"isActive":true,)"
              R"("barcode":null,"packSize":1.0,"shelf":null,"status":null,"maxDiscountPercent":100.0,)"
              R"("targetMargin":null,"note":null,"sku":null})");
    // Starting from "x" shows that write_product_json appends to the string it is given and keeps
    // what was there.
    std::string appended = "x";
    write_product_json(p, appended);
    EXPECT_EQ(appended, "x" + product_to_json(p));
  }
}

// Edits of the required object and what each reader says. `text_message`
// empty: the text reader agrees with the value reader (plus a position).
TEST(ProductRecord, ReaderCases) {
  struct Case {
    const char* name;
    const char* patch;  // merged into the required object; null removes a key
    const char* message;
    const char* text_message = nullptr;  // when the text reader differs
  };
  // Messages name the JSON type found, then the one wanted. Where an array has too many values the
  // two readers differ: the parsed one knows the full length, the text one stops after the last
  // field and finds characters left over.
  const Case cases[] = {
      {"null productType", R"({"productType":null})", "invalid type: null, expected a string"},
      {"price as text", R"({"price":"12"})", "invalid type: string \"12\", expected f64"},
      {"isActive as 1", R"({"isActive":1})", "invalid type: integer `1`, expected a boolean"},
      {"isActive as text", R"({"isActive":"true"})", "invalid type: string \"true\", expected a boolean"},
      {"missing name", R"({"name":null})", "missing field `name`"},
      {"missing barcodes", R"({"barcodes":null})", "missing field `barcodes`"},
      {"Name is not name", R"({"name":null,"Name":"x"})", "missing field `name`"},
      {"barcode metadata element", R"({"barcodeMetadata":[12]})",
       "invalid type: integer `12`, expected struct ProductBarcode"},
      {"code as number", R"({"barcodeMetadata":[{"code":123,"kind":"unit"}]})",
       "invalid type: integer `123`, expected a string"},
      {"primary null", R"({"barcodeMetadata":[{"code":"1","kind":"unit","primary":null}]})",
       "invalid type: null, expected a boolean"},
      {"code only", R"({"barcodeMetadata":[["123"]]})",
       "invalid length 1, expected struct ProductBarcode with 6 elements"},
      {"empty code array", R"({"barcodeMetadata":[[]]})",
       "invalid length 0, expected struct ProductBarcode with 6 elements"},
      {"seven code values", R"({"barcodeMetadata":[["1","unit",1,true,true,null,1]]})",
       "invalid length 7, expected fewer elements in array", "trailing characters"},
      {"pack without price", R"({"packVariants":[{"name":"x","size":6}]})", "missing field `price`"},
      {"pack barcodes null", R"({"packVariants":[{"name":"x","size":6,"price":1,"barcodes":null}]})",
       "invalid type: null, expected a sequence"},
      {"pack of two values", R"({"packVariants":[["x",6]]})",
       "invalid length 2, expected struct PackVariant with 5 elements"},
      {"pack of six values", R"({"packVariants":[["x",6,1,null,[],1]]})",
       "invalid length 6, expected fewer elements in array", "trailing characters"},
      {"pack as text", R"({"packVariants":["x"]})", "invalid type: string \"x\", expected struct PackVariant"},
      {"tag as number", R"({"tags":[1]})", "invalid type: integer `1`, expected a string"},
  };
  for (const auto& c : cases) {
    // A patch's null removes the key, except for productType, which is set to null.
    nlohmann::json v = required_product();
    const nlohmann::json patch = nlohmann::json::parse(c.patch);
    // merge_patch drops null keys only inside objects; an array in the patch replaces the old
    // value whole. The nulls inside barcodeMetadata and packVariants therefore survive and reach
    // the reader as nulls.
    v.merge_patch(patch);
    if (patch.contains("productType")) v["productType"] = patch["productType"];
    EXPECT_EQ(error_of([&] { read_catalog_product_arg(v); }), c.message) << c.name;
    const std::string text_error = error_of([&] { product_from_json(v.dump()); });
    const std::string want = c.text_message ? c.text_message : c.message;
    // Only the start is compared, as the column depends on each document's length. The line is 1
    // throughout because dump() writes no line breaks.
    EXPECT_TRUE(text_error.starts_with(want + " at line 1 column ")) << c.name << ": " << text_error;
  }
}

TEST(ProductRecord, OptionalFieldsNullAbsentAndEmpty) {
  nlohmann::json v = required_product();
  // A null tags reads as absent, while the empty array set further down reads as a present, empty
  // list and is written back as such. Import relies on the difference, since absent tags keep the
  // stored ones.
  v["tags"] = nullptr;
  // An unknown key is skipped with all it holds, nested null included.
  v["zz"] = {{"deep", {1, 2, nullptr}}};
  EXPECT_EQ(read_catalog_product_arg(v).tags, std::nullopt);
  v["tags"] = nlohmann::json::array();
  const Product p = read_catalog_product_arg(v);
  EXPECT_TRUE(p.tags && p.tags->empty());
  EXPECT_NE(product_to_json(p).find(R"("sku":null,"tags":[]})"), std::string::npos);
  v["maxDiscountPercent"] = 12.5;
  EXPECT_EQ(read_catalog_product_arg(v).max_discount_percent, 12.5);
  // An escaped key still names its field.
  v.erase("name");
  // The raw string keeps the backslash, so the reader itself must decode the escape. substr(1)
  // cuts the opening brace of the dump, which splices the new key in front of the others; name was
  // erased before, so the escaped key is the only one.
  EXPECT_EQ(product_from_json(R"({"na\u006de":"N",)" + v.dump().substr(1)).name, "N");
}

TEST(ProductRecord, TextReaderRefusesRepeatsAndKeepsSkippedValuesWellFormed) {
  // Each document below puts keys in front of this body, which holds a price of 12 itself. The
  // parsed reader therefore sees 1, 2 and 12 and ends with 12.
  const std::string body = required_product().dump();
  // Column 18 is the closing quote of the second "price": the repeat is refused once its key is
  // read, before its value.
  EXPECT_TRUE(error_of([&] { product_from_json(R"({"price":1,"price":2,)" + body.substr(1)); })
                  .starts_with("duplicate field `price` at line 1 column 18"));
  // The parsed reader keeps the last of the repeated values.
  EXPECT_EQ(read_catalog_product_arg(parse_json_text(R"({"price":1,"price":2,)" + body.substr(1))).price, 12);
  // The bad array sits under an unknown key, so a skipped value must still be valid JSON.
  EXPECT_TRUE(error_of([&] { product_from_json(R"({"zz":[1,},)" + body.substr(1)); }).starts_with("expected value"));
  EXPECT_EQ(error_of([&] { product_from_json(""); }), "EOF while parsing a value at line 1 column 0");
  EXPECT_EQ(error_of([&] { product_from_json("true"); }),
            "invalid type: boolean `true`, expected struct Product at line 1 column 4");
}

TEST(ProductRecord, ArrayFormLengths) {
  // The values of the required object in field order, with the three
  // positions that only have an object default.
  const Product full = read_catalog_product_arg(required_product());
  nlohmann::json all = nlohmann::json::parse(product_to_json(full));
  nlohmann::json values = nlohmann::json::array();
  for (const char* key : {"id", "productType", "barcodes", "barcodeMetadata", "name", "familyId", "category", "brand",
                          "price", "cost", "stock", "minStock", "unit", "plu"})
    values.push_back(all[key]);
  for (int i = 0; i < 3; ++i) values.push_back(nullptr);  // scale, tare, label
  for (const char* key : {"wholesaleEnabled", "wholesalePrice", "wholesaleMinQty", "vatRate", "supplier", "image",
                          "shortLabel", "buttonColor", "allowPriceOverride", "isActive", "barcode", "packSize",
                          "shelf", "status"})
    values.push_back(all[key]);
  // 14 values, 3 nulls and 14 more make 31 of the 37 fields. The last six may be missing from the
  // array, as the comparison with full shows.
  ASSERT_EQ(values.size(), 31u);
  for (const auto& text : {values.dump()}) {
    EXPECT_EQ(product_from_json(text), full);
    EXPECT_EQ(read_catalog_product_arg(values), full);
  }
  struct Case {
    std::size_t length;
    std::size_t reported;
  };
  // The number reported is the position of the first missing value that has no default, not the
  // array's length. With 1 value, position 1 (productType) is filled by default and position 2
  // (barcodes) fails, so 2 is reported; with 14, positions 14 to 16 are filled and 17 fails.
  for (const auto c : {Case{0, 0}, Case{1, 2}, Case{4, 4}, Case{6, 6}, Case{14, 17}, Case{15, 17}, Case{30, 30}}) {
    nlohmann::json shorter(values.begin(), values.begin() + static_cast<long>(c.length));
    const std::string msg =
        "invalid length " + std::to_string(c.reported) + ", expected struct Product with 37 elements";
    EXPECT_EQ(error_of([&] { read_catalog_product_arg(shorter); }), msg) << c.length;
    EXPECT_TRUE(error_of([&] { product_from_json(shorter.dump()); }).starts_with(msg + " at line 1")) << c.length;
  }
  // 31 values, then 100.0, five nulls and a 1 make 38, one more than the record has fields.
  nlohmann::json longer = values;
  longer.push_back(100.0);
  for (int i = 0; i < 5; ++i) longer.push_back(nullptr);
  longer.push_back(1);
  EXPECT_EQ(error_of([&] { read_catalog_product_arg(longer); }), "invalid length 38, expected fewer elements in array");
  EXPECT_TRUE(error_of([&] { product_from_json(longer.dump()); }).starts_with("trailing characters"));
  EXPECT_EQ(error_of([] { read_product_list_arg(nlohmann::json::object()); }), "invalid type: map, expected a sequence");
}

TEST(ProductRecord, NestedRecordsReadAndWrite) {
  // The two forms may be mixed in one list. The array gives three of six values and the rest take
  // their defaults; the code "123" appears twice and both entries are kept, as this reader does
  // not look for duplicates.
  const auto codes = barcode_metadata_from_json(R"([{"code":"123","kind":"unit"},["123","pack",6]])");
  ASSERT_EQ(codes.size(), 2u);
  EXPECT_EQ(codes[1].units_per_scan, 6);
  EXPECT_EQ(barcode_metadata_to_json(codes),
            R"([{"code":"123","kind":"unit","unitsPerScan":1.0,"primary":false,"labelPrint":true,"valueKind":null},)"
            R"({"code":"123","kind":"pack","unitsPerScan":6.0,"primary":false,"labelPrint":true,"valueKind":null}])");
  // The unknown zz and the null barcode both disappear on writing, unlike the valueKind of a
  // barcode, which is written as null.
  const auto packs = pack_variants_from_json(R"([{"name":"x","size":12,"price":1500,"barcode":null,"zz":1}])");
  EXPECT_EQ(pack_variants_to_json(packs), R"([{"name":"x","size":12.0,"price":1500.0}])");
  EXPECT_EQ(pack_variants_to_json({PackVariant{"p", 6, 5, "9", {"9", "8"}}}),
            R"([{"name":"p","size":6.0,"price":5.0,"barcode":"9","barcodes":["9","8"]}])");
  // Nested records refuse repeats as the product does: column 28 is the closing quote of the
  // second "size".
  EXPECT_EQ(error_of([] { pack_variants_from_json(R"([{"name":"x","size":1,"size":2,"price":1}])"); }),
            "duplicate field `size` at line 1 column 28");
  // Spaces after the list are accepted, anything else is not: in the next case the x stands in
  // column 4.
  EXPECT_TRUE(string_list_from_json("[] ").empty());
  EXPECT_EQ(error_of([] { string_list_from_json("[] x"); }), "trailing characters at line 1 column 4");
  EXPECT_EQ(error_of([] { string_list_from_json(R"(["a",])"); }), "trailing comma at line 1 column 6");
  EXPECT_EQ(error_of([] { barcode_metadata_from_json("null"); }),
            "invalid type: null, expected a sequence at line 1 column 4");
  // Nesting: the list and the record are two of the 127 open values.
  auto deep = [](int n) {
    return R"([{"code":"1","kind":"unit","zz":)" + std::string(static_cast<std::size_t>(n), '[') +
           std::string(static_cast<std::size_t>(n), ']') + "}]";
  };
  // 125 brackets with the list and the record make 127 open values, the most accepted; 126 make
  // 128. The depth counts even though zz is an unknown key.
  EXPECT_EQ(barcode_metadata_from_json(deep(125)).size(), 1u);
  EXPECT_TRUE(error_of([&] { barcode_metadata_from_json(deep(126)); }).starts_with("recursion limit exceeded"));
}

TEST(ProductRecord, NonFiniteNumbersWriteNullAndDoNotReadBack) {
  Product p = read_catalog_product_arg(required_product());
  // JSON has no NaN, so the writer puts null, which the reader refuses for a required number. A
  // price must be finite to survive being stored as text.
  p.price = std::nan("");
  const std::string text = product_to_json(p);
  EXPECT_NE(text.find(R"("price":null)"), std::string::npos);
  EXPECT_TRUE(error_of([&] { product_from_json(text); }).starts_with("invalid type: null, expected f64"));
}

TEST(ProductRecord, ContentTag) {
  Product p = read_catalog_product_arg(required_product());
  const std::string tag = product_content_tag(p);
  EXPECT_EQ(tag.size(), 12u);
  EXPECT_EQ(tag.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(product_content_tag(p), tag);
  // An empty note is not an absent one: the tag changes although both would look blank to a user.
  p.note = "";
  EXPECT_NE(product_content_tag(p), tag);
}

TEST(ProductRecord, DeriveBarcodeMetadata) {
  // " 111 " is trimmed before comparison, so the later "111" is a repeat and is dropped; "333",
  // given apart from the list, comes last. Only the first code is primary.
  const auto codes = derive_barcode_metadata({" 111 ", "222", "111"}, "333");
  ASSERT_EQ(codes.size(), 3u);
  EXPECT_EQ(codes[0], (ProductBarcode{.code = "111", .kind = "unit", .primary = true}));
  EXPECT_EQ(codes[2].code, "333");
  EXPECT_FALSE(codes[1].primary || codes[2].primary);
  // A code made of blanks, no-break space included, trims to nothing and yields no entry.
  EXPECT_TRUE(derive_barcode_metadata({" ", "\u00a0"}).empty());
}

}  // namespace
}  // namespace kr::db
