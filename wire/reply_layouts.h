// The layouts of the printer's replies, written once for both ends of the
// line: the translator's handlers read these positions and fields, the
// emulator builds its replies at them, and the tests check both against
// them.
//
// Positions are those of a reply as the reply reader stores it: 0 the DC4
// (the printer's own, or one put there when the reply began with STX), 1 the
// STX, 2-7 the six header bytes (the frame's id and its text's first two
// characters), then the two error digits where the reply carries them and
// the data, up to (not including) the ETX. Fields are "\"-separated and
// counted from position 0: field 0 runs from position 0 to the first "\"
// (so it holds the DC4, the STX and the header too), field k lies between
// the k-th and the (k+1)-th "\".
//
// The replies to "25", "2E" and "2F" carry no error number: their data
// begins at position 8. The replies to every other command (the "34nnn"
// register reads and the fiscal memory blocks of "2D0" and "2D1" among them)
// carry it at 8-9, their data from 10 on.
#pragma once

#include <cstddef>
#include <string_view>

#include "wire/protocol.h"

namespace tamiro::reply_layout {

// --- Every reply -------------------------------------------------------------

inline constexpr std::size_t kLeadAt = 0;  // DC4
inline constexpr std::size_t kStxAt = 1;
inline constexpr std::size_t kHeaderAt = 2;
inline constexpr std::size_t kHeaderWidth = 6;  // the frame's id (4) and text (2)
inline constexpr std::size_t kHeaderIdWidth = 4;
inline constexpr std::size_t kHeaderTextWidth = 2;
// The printer's error number, two decimal digits ("00" = no error).
inline constexpr std::size_t kErrorAt = kHeaderAt + kHeaderWidth;  // 8
inline constexpr std::size_t kErrorWidth = 2;
// Where the data begins: right after the header in a reply without an
// error number, after the error digits in one with it.
inline constexpr std::size_t kPlainDataAt = kErrorAt;           // 8
inline constexpr std::size_t kDataAt = kErrorAt + kErrorWidth;  // 10
inline constexpr char kSeparator = protocol::kFieldSeparator;   // "\"
// The bytes a reply has on the line after what the reader stores: ETX and
// the two check bytes.
inline constexpr std::size_t kTrailerBytes = 3;

// --- The status reply ("25") -----------------------------------------------------
//
// Five one-character flags at 8, 10, 12, 14 and 16 (fields 0-4, each
// followed by "\"), then fields 5-15.
namespace status {

inline constexpr std::string_view kText = "25";
inline constexpr std::size_t kMechanismErrorAt = 8;      // "1" = in error
inline constexpr std::size_t kDayAt = 10;                // the fiscal day, below
inline constexpr std::size_t kFiscalMemoryErrorAt = 12;  // "1" = in error
inline constexpr std::size_t kDrawerAt = 14;             // "1" = open
inline constexpr std::size_t kPaperOutAt = 16;           // "1" = at its end
inline constexpr std::size_t kFlagWidth = 1;
inline constexpr std::size_t kFlagCount = 5;
// Position 10: a day open (also when its Z is due); today's Z made; no day.
inline constexpr char kDayOpen = '3';
inline constexpr char kDayClosedToday = '4';
inline constexpr char kNoDay = '1';

// The state field: from position 18 up to the next "\" (field 5).
inline constexpr std::size_t kStateAt = 18;
inline constexpr std::size_t kStateField = 5;
inline constexpr std::size_t kCooField = 6;            // 6 digits
inline constexpr std::size_t kItemsField = 7;          // 3 digits
inline constexpr std::size_t kCouponTotalField = 8;    // 14 digits
inline constexpr std::size_t kStartOfDayField = 9;     // ddmmyy, "000000" with no day
inline constexpr std::size_t kClockField = 10;         // ddmmyyhhmmss
inline constexpr std::size_t kMovementDateField = 11;  // ddmmyy
inline constexpr std::size_t kPaperLowField = 12;      // "1" = paper near its end
inline constexpr std::size_t kDaylightSavingField = 13;
inline constexpr std::size_t kReductionsField = 14;  // 4 digits
inline constexpr std::size_t kRestartsField = 15;    // 4 digits
inline constexpr std::size_t kFieldCount = 16;

inline constexpr std::size_t kDateWidth = 6;  // ddmmyy
inline constexpr std::size_t kCooWidth = 6;
inline constexpr std::size_t kItemsWidth = 3;
inline constexpr std::size_t kCouponTotalWidth = 14;
inline constexpr std::size_t kCounterWidth = 4;

}  // namespace status

// --- The configuration reply ("2E") ---------------------------------------------
//
// Fixed positions from 8 to 746; the "\" between its parts stand at 73, 84,
// 91, 97, 104, 555, 724 and 745.
namespace configuration {

inline constexpr std::string_view kText = "2E";
// 13 tax-rate entries of 5 characters, entry k at 8 + 5k: the kind letter
// and the rate in hundredths of a percent, four digits.
inline constexpr std::size_t kTaxRatesAt = 8;
inline constexpr std::size_t kTaxRateCount = 13;
inline constexpr std::size_t kTaxRateWidth = 5;
inline constexpr std::size_t kTaxRateDigitsAt = 1;  // within an entry
inline constexpr std::size_t kTaxRateDigitsWidth = 4;
inline constexpr char kGoodsTax = 'T';
inline constexpr char kServiceTax = 'S';
inline constexpr char kFreeTaxRate = '-';
inline constexpr std::size_t kTaxRatesEnd = kTaxRatesAt + kTaxRateCount * kTaxRateWidth;  // 73

inline constexpr std::size_t kSerialAt = 74;
inline constexpr std::size_t kSerialWidth = 10;
inline constexpr std::size_t kModelAt = 85;
inline constexpr std::size_t kModelWidth = 4;
inline constexpr std::size_t kCurrencyAt = 89;  // the currency symbol
inline constexpr std::size_t kCurrencyWidth = 2;
inline constexpr std::size_t kFixedZerosAt = 92;  // "000"
inline constexpr std::size_t kFixedZerosWidth = 3;
inline constexpr std::size_t kFirmwareAt = 95;  // the firmware version
inline constexpr std::size_t kFirmwareWidth = 2;
inline constexpr std::size_t kFactoryDateAt = 98;
inline constexpr std::size_t kFactoryDateWidth = 6;

// 30 payment-method descriptions of 15 characters, description k at
// 105 + 15k; a free one has "---" as its 13th to 15th characters.
inline constexpr std::size_t kPaymentNamesAt = 105;
inline constexpr std::size_t kPaymentNameCount = 30;
inline constexpr std::size_t kPaymentNameWidth = 15;
inline constexpr std::size_t kFreeMarkAt = 12;  // within a description
inline constexpr std::string_view kFreeMark = "---";
inline constexpr std::size_t kPaymentNamesEnd =
    kPaymentNamesAt + kPaymentNameCount * kPaymentNameWidth;  // 555

inline constexpr std::size_t kHeaderAt = 556;  // the document header
inline constexpr std::size_t kHeaderWidth = 168;
inline constexpr std::size_t kNumbersAt = 725;  // store number, ECF number, 12 zeros
inline constexpr std::size_t kStoreNumberWidth = 4;
inline constexpr std::size_t kEcfNumberWidth = 4;
inline constexpr std::size_t kNumbersZeros = 12;
inline constexpr std::size_t kDaylightSavingAt = 746;  // "V" while daylight saving is on
inline constexpr char kDaylightSavingOn = 'V';
inline constexpr char kDaylightSavingOff = 'N';

// The stored reply's length: positions 0 to 746.
inline constexpr std::size_t kLength = kDaylightSavingAt + 1;  // 747

}  // namespace configuration

// --- The register reply ("2F") --------------------------------------------------
//
// "\"-separated fields; field 0 (the grand total) begins at position 8.
namespace registers {

inline constexpr std::string_view kText = "2F";
inline constexpr std::size_t kGrandTotalAt = kPlainDataAt;  // 8
inline constexpr std::size_t kGrandTotal = 0;
inline constexpr std::size_t kPreviousGrandTotal = 1;
inline constexpr std::size_t kGrossSales = 2;
inline constexpr std::size_t kIncreases = 3;
inline constexpr std::size_t kSubtotalIncreases = 4;
inline constexpr std::size_t kDiscounts = 5;
inline constexpr std::size_t kSubtotalDiscounts = 6;
inline constexpr std::size_t kCancellations = 7;
inline constexpr std::size_t kNetSales = 8;
inline constexpr std::size_t kCancellationCounter = 9;
inline constexpr std::size_t kXReadingCounter = 10;
inline constexpr std::size_t kNonFiscalValues = 11;  // the totalizers 1-8, 11-18
inline constexpr std::size_t kWithdrawals = 12;      // the second, "SANGRIA"
inline constexpr std::size_t kUnused = 19;
inline constexpr std::size_t kNonFiscalCounters = 20;  // the totalizers 1-8, 20-27
inline constexpr std::size_t kNonFiscalCount = 8;
inline constexpr std::size_t kPaymentValues = 28;  // the methods 1-30, 28-57
inline constexpr std::size_t kPaymentCount = 30;
inline constexpr std::size_t kTaxTotals = 58;  // the rates 1-13, 58-70
inline constexpr std::size_t kTaxTotalCount = 13;
inline constexpr std::size_t kSubstitution = 71;  // "F"
inline constexpr std::size_t kExempt = 72;        // "I"
inline constexpr std::size_t kNotLevied = 73;     // "N"
// Beyond what the translator reads: the counters the emulator adds.
inline constexpr std::size_t kCoo = 74;
inline constexpr std::size_t kReductions = 75;
inline constexpr std::size_t kRestarts = 76;
inline constexpr std::size_t kNonFiscalDocuments = 77;
inline constexpr std::size_t kFieldCount = 78;

}  // namespace registers

// --- The register reads ("34nnn") -----------------------------------------------
//
// The error digits at 8-9, then the value field: from position 10 to the
// end of the reply.
namespace register_read {

inline constexpr std::string_view kPrefix = "34";
inline constexpr std::size_t kNumberWidth = 3;    // "34" and the register's number
inline constexpr std::size_t kValueAt = kDataAt;  // 10
// "34070" (hh:mm:ss) and "34071" (dd/mm/yy): two digits at 10, 13 and 16,
// one separator between.
inline constexpr std::size_t kPairStep = 3;
inline constexpr std::size_t kPairWidth = 2;

}  // namespace register_read

// --- The fiscal memory blocks ("2D0", "2D1") --------------------------------------
//
// The error digits at 8-9 are the block's code (0 = more blocks follow, 67
// = the last one), its data from 10 on.
namespace memory_block {

inline constexpr std::size_t kCodeAt = kErrorAt;
inline constexpr std::size_t kCodeWidth = kErrorWidth;
inline constexpr std::size_t kDataAt = reply_layout::kDataAt;

}  // namespace memory_block

// --- Reply lengths ---------------------------------------------------------------

// How many bytes the whole reply to the frame with this text is on the
// line, from its DC4 to its last check byte, when its layout fixes its
// length (the configuration reply to "2E": 750); 0 when it does not. Only
// the text's first characters count (the command's letters). A reply that
// comes without the DC4 is one byte shorter; a refusal (the error digits and
// no data) is shorter still, so the length is what to expect, not a bound.
constexpr std::size_t whole_reply_length(std::string_view text) {
  if (text.substr(0, configuration::kText.size()) == configuration::kText) {
    return configuration::kLength + kTrailerBytes;
  }
  return 0;
}

}  // namespace tamiro::reply_layout
