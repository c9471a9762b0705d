// Register records made from a seed, with contents shaped like real ones
// but invented: a title built from words and a number, made-up names and
// addresses, and a few lines of free text. Social security numbers start
// with 9, which is never given to a person, and telephone numbers are
// 555-0100 to 555-0199, set aside for fiction.
#include "bench/record_maker.h"

#include <cstdio>
#include <cstring>

#include "register/record_layout.h"

namespace regform::bench {
namespace {

// MakeNotes types at most fields 25 to 27, so free text never overwrites the serial that SerialOf
// reads back from here.
constexpr int SerialField = 33;  // line_22, the last free text line
constexpr char SerialPrefix[] = "Ref. ";
// The serial is zero-padded to this width, e.g. 42 is written as "Ref. 0000000042", and SerialOf
// reads exactly this many digits.
constexpr int SerialDigits = 10;

constexpr const char* Adjectives[] = {
    "Silver",  "Golden",   "Quiet",   "Northern", "Hidden", "Broken",  "Crimson", "Ancient",
    "Distant", "Frozen",   "Gentle",  "Hollow",   "Iron",   "Lonely",  "Marble",  "Midnight",
    "Morning", "Painted",  "Patient", "Restless", "Rising", "Scarlet", "Secret",  "Shining",
    "Silent",  "Southern", "Stolen",  "Summer",   "Sunken", "Tender",  "Velvet",  "Wandering",
    "Wild",    "Winter",   "Crooked", "Electric", "Fading", "Glass",   "Humble",  "Lucky",
    "Modern",  "Native",   "Open",    "Paper",    "Royal",  "Simple",  "Twisted", "Western"};
constexpr const char* Nouns[] = {
    "Harbor", "River",      "Garden", "Mountain", "Window",   "Letter",  "Bridge",  "Forest",
    "Engine", "Lantern",    "Meadow", "Mirror",   "Orchard",  "Palace",  "Road",    "Shadow",
    "Signal", "Station",    "Tower",  "Valley",   "Voyage",   "Harvest", "Island",  "Kingdom",
    "Ledger", "Machine",    "Market", "Melody",   "Compass",  "Canyon",  "Circus",  "Citadel",
    "Desert", "Dynasty",    "Empire", "Fortune",  "Frontier", "Gallery", "Horizon", "Journey",
    "Legend", "Lighthouse", "Mill",   "Ocean",    "Prairie",  "Quarry",  "Summit",  "Theater"};
constexpr const char* Kinds[] = {"Ledger", "Atlas",    "Manual", "Journal",  "Almanac", "Guide",
                                 "Report", "Catalog",  "Primer", "Digest",   "Review",  "Chronicle",
                                 "Survey", "Handbook", "Record", "Anthology"};
constexpr const char* Subtitles[] = {
    "A Complete Account of the Early Years",   "With Maps, Tables and an Index",
    "Second Edition, Revised and Enlarged",    "Collected Papers of the Society",
    "Notes Toward a History of the Region",    "Songs and Stories for Every Season",
    "Illustrated with Forty Plates in Colour", "Proceedings of the Annual Meeting"};
// Every name and place below is made up.
constexpr const char* FirstNames[] = {"Alvaric", "Corvith",  "Dalmira", "Elvane",   "Fennick",
                                      "Gorrin",  "Halvessa", "Ilvaro",  "Jessamor", "Kelvane",
                                      "Lorrisa", "Nerrith",  "Orlanne", "Pellin",   "Rosvane",
                                      "Sevrin",  "Tamsery",  "Ulvarra", "Vessik",   "Yorwen"};
constexpr const char* LastNames[] = {"Ambleby",    "Brackwell", "Corriston",    "Dunmarr",
                                     "Eddlestane", "Fallowby",  "Grimthorn",    "Harrowgild",
                                     "Ivesdown",   "Kettlemar", "Larkvane",     "Marrowell",
                                     "Nettlevane", "Oakhollis", "Pennimarch",   "Quillmarsh",
                                     "Rookwither", "Stavemoor", "Thistlegrove", "Umberlane"};
constexpr const char* Streets[] = {"Thornapple Street", "Quillon Avenue",  "Brindlewood Road",
                                   "Caskett Lane",      "Larrowby Drive",  "Fennmarch Blvd",
                                   "Glimmerlake Dr",    "Hollowcrest Way", "Amberfold Place",
                                   "Wendle Street",     "Marrowby Road",   "Duskvale Ave"};
// A town and its two-letter region code.
struct Town {
  const char* city;
  const char* state;
};
constexpr Town Towns[] = {{"Caldermoor", "QA"},  {"Brisketon", "XR"},   {"Veldhaven", "ZE"},
                          {"Ostrell", "QL"},     {"Marrowick", "XV"},   {"Quenloch Falls", "ZN"},
                          {"Harlowmere", "QB"},  {"Dunvessa", "XF"},    {"Fallowick", "ZK"},
                          {"Port Edrell", "QW"}, {"Lake Orvane", "XM"}, {"Wickerhollow", "ZT"}};
constexpr const char* Notes[] = {"Registration received by mail; fee paid by check.",
                                 "Copies deposited with the library of the society.",
                                 "Renewal due at the end of the fiscal year.",
                                 "Transferred from the previous owner on request.",
                                 "Correspondence kept in the paper file, drawer 3.",
                                 "Second copy sent to the regional office for review."};

// 36 characters; Below(36) gives indexes 0 to 35, so the terminating NUL is never picked.
constexpr char EntryAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Size is deduced from the array, so a table can grow without touching any caller; e.g. Adjectives
// has 48 entries and Below(48) gives 0 to 47.
template <typename T, size_t Size>
const T& Pick(Random& random, const T (&table)[Size]) {
  return table[random.Below(Size)];
}

// Types text over a field's characters, as the user does on the form: the
// length byte keeps what it held, characters past the text stay as they were.
void Type(RegisterRecord& record, int field_number, const char* text) {
  // Copies at most the field's capacity and no terminator: e.g. a 40-character text in a
  // 32-character field keeps 32 characters, and a 10-character one leaves the blank spaces after
  // it.
  const size_t capacity = static_cast<size_t>(RecordFieldOf(field_number).length);
  const size_t size = std::strlen(text);
  std::memcpy(FieldBytes(record, field_number) + 1, text, size < capacity ? size : capacity);
}

// Unlike Type, the whole string and its length go to AssignField.
void Assign(RegisterRecord& record, int field_number, const char* text) {
  AssignField(record, field_number, reinterpret_cast<const uint8_t*>(text), std::strlen(text));
}

void MakeStamp(Random& random, RegisterRecord& record) {
  char text[64];
  // Days stop at 28, so every month and day pair is valid; %2d pads with a space, e.g. 1995, 3 and
  // 7 give "1995/ 3/ 7".
  std::snprintf(text, sizeof text, "%d/%2d/%d", 1990 + static_cast<int>(random.Below(10)),
                1 + static_cast<int>(random.Below(12)), 1 + static_cast<int>(random.Below(28)));
  Assign(record, field::Date, text);
  // Hours 0 to 23, then two fields 0 to 59 and a last one 0 to 99, each space-padded, e.g. " 9:
  // 5:30:12".
  std::snprintf(text, sizeof text, "%2d:%2d:%2d:%2d", static_cast<int>(random.Below(24)),
                static_cast<int>(random.Below(60)), static_cast<int>(random.Below(60)),
                static_cast<int>(random.Below(100)));
  Assign(record, field::Time, text);
}

void MakeTitle(Random& random, RegisterRecord& record) {
  char text[96];
  // Two characters with a NUL after them, so Type's strlen copies exactly the two.
  const char entry[3] = {EntryAlphabet[random.Below(36)], EntryAlphabet[random.Below(36)], 0};
  Type(record, field::Entry, entry);
  // E.g. "Silver Harbor Ledger No. 17 - With Maps, Tables and an Index"; Type cuts it to the
  // field's capacity.
  std::snprintf(text, sizeof text, "%s %s %s No. %u - %s", Pick(random, Adjectives),
                Pick(random, Nouns), Pick(random, Kinds),
                1 + static_cast<unsigned>(random.Below(99999)), Pick(random, Subtitles));
  Type(record, field::Title, text);
  // A second, independent subtitle pick, so field 5 need not match the one in the title.
  Type(record, 5, Pick(random, Subtitles));
  // 5 to 999 with two decimals, %4u padding the whole part, e.g. 17 and 5 give "$  17.05".
  std::snprintf(text, sizeof text, "$%4u.%02u", 5 + static_cast<unsigned>(random.Below(995)),
                static_cast<unsigned>(random.Below(100)));
  Type(record, 6, text);
}

void MakeParties(Random& random, RegisterRecord& record) {
  char text[96];
  constexpr int RegisterTo[] = {7, 8, 10, 12, 14};
  // 1 to 5 owners fill RegisterTo in order, e.g. 2 owners fill fields 7 and 8 and leave 10, 12 and
  // 14 blank.
  const int owners = 1 + static_cast<int>(random.Below(5));
  for (int i = 0; i < owners; ++i) {
    std::snprintf(text, sizeof text, "%s %s", Pick(random, FirstNames), Pick(random, LastNames));
    Type(record, RegisterTo[i], text);
  }
  constexpr int Description[] = {9, 11, 13, 15};
  // 1 to 4 lines fill Description in order, e.g. 3 lines fill fields 9, 11 and 13.
  const int lines = 1 + static_cast<int>(random.Below(4));
  for (int i = 0; i < lines; ++i) Type(record, Description[i], Pick(random, Notes));
  std::snprintf(text, sizeof text, "%s %s", Pick(random, FirstNames), Pick(random, LastNames));
  Type(record, 17, text);
  // The middle and last parts are zero-padded, e.g. 912, 5 and 42 give "912-05-0042".
  std::snprintf(text, sizeof text, "%03u-%02u-%04u", 900 + static_cast<unsigned>(random.Below(100)),
                static_cast<unsigned>(random.Below(100)),
                static_cast<unsigned>(random.Below(10000)));
  Type(record, 18, text);
  std::snprintf(text, sizeof text, "%u %s", 1 + static_cast<unsigned>(random.Below(9999)),
                Pick(random, Streets));
  Type(record, 20, text);
  const Town& town = Pick(random, Towns);
  Type(record, 21, town.city);
  Type(record, 22, town.state);
  // Both parts zero-padded, e.g. 417 and 32 give "00417-0032".
  std::snprintf(text, sizeof text, "%05u-%04u", static_cast<unsigned>(random.Below(100000)),
                static_cast<unsigned>(random.Below(10000)));
  Type(record, 23, text);
  // Area code 200 to 999, e.g. 305 and 7 give "(305) 555-0107".
  std::snprintf(text, sizeof text, "(%03u) 555-01%02u",
                200 + static_cast<unsigned>(random.Below(800)),
                static_cast<unsigned>(random.Below(100)));
  Type(record, 24, text);
}

void MakeNotes(Random& random, int64_t serial, RegisterRecord& record) {
  // 0 to 3 lines, so unlike the description there may be none.
  const int lines = static_cast<int>(random.Below(4));
  for (int i = 0; i < lines; ++i) Type(record, 25 + i, Pick(random, Notes));
  char text[64];
  // %0*lld takes its width from SerialDigits.
  std::snprintf(text, sizeof text, "%s%0*lld", SerialPrefix, SerialDigits,
                static_cast<long long>(serial));
  Type(record, SerialField, text);
}

}  // namespace

// Adds a fixed increment to the state and mixes the sum, so the state is the only thing carried
// between calls and a seed always gives the same sequence.
uint64_t Random::Next() {
  uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

void RecordMaker::Make(int64_t serial, RegisterRecord& record) const {
  // The stream depends only on seed_ and serial, so Make(7, r) gives identical bytes on every call
  // and any record can be made again.
  Random random(seed_ ^ (static_cast<uint64_t>(serial) * 0xD1B54A32D192ED03ull));
  // Type leaves bytes past its text alone, so without blanking first a reused record would keep
  // the previous record's characters.
  BlankRecord(record);
  // Every step draws from the same stream in this order; reordering them or adding a draw changes
  // every later field of every record.
  MakeStamp(random, record);
  MakeTitle(random, record);
  MakeParties(random, record);
  MakeNotes(random, serial, record);
  Assign(record, field::PromptLine, PromptText);
}

// E.g. "Ref. 0000000042" gives 42; a blank record holds spaces here and fails the prefix test,
// giving -1.
int64_t SerialOf(const RegisterRecord& record) {
  const uint8_t* chars = FieldBytes(record, SerialField) + 1;
  const size_t prefix = sizeof SerialPrefix - 1;
  if (std::memcmp(chars, SerialPrefix, prefix) != 0) return -1;
  int64_t serial = 0;
  for (int i = 0; i < SerialDigits; ++i) {
    const uint8_t digit = chars[prefix + static_cast<size_t>(i)];
    // Any non-digit among the ten characters means no serial.
    if (digit < '0' || digit > '9') return -1;
    serial = serial * 10 + (digit - '0');
  }
  return serial;
}

// These keep the length byte in front, for InsertKey; the Chars forms below skip it.
uint8_t* EntryField(RegisterRecord& record) {
  return FieldBytes(record, field::Entry);
}
uint8_t* TitleField(RegisterRecord& record) {
  return FieldBytes(record, field::Title);
}
const uint8_t* EntryChars(const RegisterRecord& record) {
  return FieldBytes(record, field::Entry) + 1;
}
const uint8_t* TitleChars(const RegisterRecord& record) {
  return FieldBytes(record, field::Title) + 1;
}

}  // namespace regform::bench
