// What the emulated TORVI printer remembers: its configuration, the fiscal
// day, the day's registers, the lifetime counters, the document being
// printed, the last coupon (which can still be cancelled), its devices
// (paper, drawer, mechanism) and the position of a fiscal memory download.
//
// FiscalState is plain data, copied freely. The commands change it through
// execute() (printer_state.h); the store (store.h) keeps it between runs.
// The fiscal memory itself is not part of it: it only grows and is reached
// through the FiscalMemory interface below.
//
// Units: money in hundredths, unit prices and quantities in thousandths,
// tax rates in hundredths of a percent. Dates are the printer's clock.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tamiro::emulator {

inline constexpr int kTaxRates = 13;        // programmable rates 01-13
inline constexpr int kTaxSlots = 16;        // 13 rates, then F, I, N
inline constexpr int kSlotF = 13;           // under substitution ("14" / "FF")
inline constexpr int kSlotI = 14;           // exempt ("15" / "II")
inline constexpr int kSlotN = 15;           // not levied ("16" / "NN")
inline constexpr int kPaymentMethods = 30;  // methods 01-30
inline constexpr int kTotalizers = 8;       // non-fiscal totalizers 01-08
inline constexpr int kFixedTotalizers = 4;  // 01-04 have fixed names
inline constexpr int kMaxItems = 999;       // items of one coupon
inline constexpr int kMaxPayments = 50;     // payments of one coupon
// The largest payment ("15": 12 digits), and so the largest coupon its
// payments can carry.
inline constexpr std::int64_t kMaxPayment = 999'999'999'999;
inline constexpr std::int64_t kMaxPayable = kMaxPayments * kMaxPayment;
// The counters' last numbers. COO and GNF number documents: after their
// last they start again at 000001. CRZ counts the fiscal memory's
// reductions: its last is the last Z the memory takes.
inline constexpr int kLastCoo = 999999;
inline constexpr int kLastGnf = 999999;
inline constexpr int kLastCrz = 9999;
// How far the printer's clock may be set from the host's: a century.
inline constexpr std::int64_t kMaxClockOffset = 100LL * 366 * 86400;

// The printer's clock.
struct DateTime {
  int year = 2000;  // four digits
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

std::string ddmmyy(const DateTime& t);             // "311224"
std::string hhmm(const DateTime& t);               // "2359"
std::string hhmmss(const DateTime& t);             // "235959"
std::string date_slashes(const DateTime& t);       // "31/12/24"
std::string time_colons(const DateTime& t);        // "23:59:59"
std::string printed_date_time(const DateTime& t);  // "31/12/2024 23:59:59"

struct TaxRate {
  char kind = '-';  // 'T' goods tax (ICMS), 'S' service tax (ISS), '-' free
  int rate = 0;     // hundredths of a percent
};

struct Config {
  std::string model = " EMU";          // 4 characters
  std::string serial = "EM00000001";   // 10 characters
  std::string firmware = "10";         // major and minor digit
  std::string currency_symbol = "R$";  // 2 characters
  std::array<TaxRate, kTaxRates> tax_rates{};
  // 15 characters each; empty = a free method.
  std::array<std::string, kPaymentMethods> payment_names{};
  // The methods that give change (cash, cheque): a payment in any other
  // may not go beyond what is due.
  std::array<bool, kPaymentMethods> gives_change{};
  // Names of the totalizers 01-08 (15 characters; 05-08 are set by "10").
  std::array<std::string, kTotalizers> totalizer_names{};
  std::string header = "";  // the owner's lines, 168 characters (3.5 lines of 48)
  std::string cgc = "";     // company tax number, up to 18 characters
  std::string ie = "";      // state registration, up to 15 characters
  int store_number = 1;
  int ecf_number = 1;
  std::string factory_date = "";  // ddmmyy of the day the printer was made
};

// A printer fresh from the factory (documented in emulator/README.md).
Config factory_config();

enum class DocumentKind { kNone, kCoupon, kVoucher, kReport };
enum class CouponPhase { kSelling, kTotalling, kPaying };

struct Item {
  int number = 0;
  std::string code;             // 13 characters
  std::string description;      // 29 characters
  std::int64_t quantity = 0;    // thousandths
  std::int64_t unit_price = 0;  // thousandths of the currency
  bool three_decimals = false;  // the price is printed with three decimals
  int slot = 0;                 // tax slot 0-15
  std::int64_t value = 0;       // hundredths, quantity x price truncated
  std::int64_t discount = 0;    // hundredths
  bool cancelled = false;
  std::int64_t net() const { return cancelled ? 0 : value - discount; }
};

struct Payment {
  int method = 0;  // 0-based
  std::int64_t value = 0;
};

// The document being printed.
struct Document {
  DocumentKind kind = DocumentKind::kNone;
  CouponPhase phase = CouponPhase::kSelling;
  int coo = 0;
  std::vector<Item> items;
  std::vector<Payment> payments;
  // The subtotal's discount (negative) or increase, spread over the slots.
  std::array<std::int64_t, kTaxSlots> adjustment{};
  std::int64_t subtotal_discount = 0;
  std::int64_t subtotal_increase = 0;

  std::int64_t items_total() const;  // net of the live items
  std::int64_t total() const;        // after the subtotal's discount or increase
  std::int64_t paid() const;
  int live_items() const;
};

// The last fiscal coupon closed, as far as it can still be cancelled.
struct LastCoupon {
  bool valid = false;  // a coupon was closed since the last Z reduction
  bool cancelled = false;
  bool voucher_issued = false;
  // Another document was printed after it: it can no longer be cancelled.
  bool others_since = false;
  int coo = 0;
  std::int64_t total = 0;
  std::array<std::int64_t, kTaxSlots> slots{};
  std::vector<Payment> payments;  // net of change
};

// The day's registers: zero again after each Z reduction.
struct DayRegisters {
  std::int64_t item_increases = 0;
  std::int64_t subtotal_increases = 0;
  std::int64_t item_discounts = 0;
  std::int64_t subtotal_discounts = 0;
  std::int64_t cancellations = 0;
  int cancelled_coupons = 0;
  int x_readings = 0;
  std::array<std::int64_t, kTotalizers> nonfiscal_values{};
  std::array<int, kTotalizers> nonfiscal_counters{};
  std::array<std::int64_t, kPaymentMethods> payments{};
  std::array<std::int64_t, kTaxSlots> slots{};
};

// Counts of what went over the line and out of the print head, for the
// emulator's own reports (shown by "torvi-emu state", read by benchmarks).
struct LineStats {
  std::int64_t frames = 0;
  std::int64_t bytes_received = 0;
  std::int64_t bytes_sent = 0;
  std::int64_t lines_printed = 0;
  std::int64_t printing_ms = 0;
};

struct FiscalState {
  Config config = factory_config();

  // Lifetime counters and totals.
  std::int64_t grand_total = 0;
  std::int64_t previous_grand_total = 0;  // the grand total at the last Z
  int coo = 0;                            // document counter
  int crz = 0;                            // Z reductions
  int cro = 1;                            // restarts (interventions)
  int gnf = 0;                            // non-fiscal documents

  // The fiscal day. A day belongs to the date it was started on: once the
  // clock has passed that date the day takes no more sales until its Z
  // reduction, and after a Z no new day starts before the next date.
  bool day_open = false;
  std::string day_start_date = "000000";  // ddmmyy, while the day is open
  std::string movement_date = "000000";   // ddmmyy of the day's movement
  std::string last_z_date = "000000";     // ddmmyy of the day the last Z reduced

  // Seconds the printer's clock runs ahead of the host's local time (set
  // with "torvi-emu clock set"; 0 is the host's time).
  std::int64_t clock_offset = 0;

  DayRegisters day;
  Document document;
  LastCoupon last_coupon;

  // Devices.
  bool dst = false;  // daylight-saving time: the clock runs an hour ahead
  bool paper_out = false;
  bool paper_low = false;
  bool mechanism_error = false;
  bool fiscal_memory_error = false;  // the fiscal memory is damaged
  bool drawer_open = false;

  // Next block of a fiscal memory download ("2D1"); -1 when none is running.
  int fm_cursor = -1;

  LineStats stats;

  std::int64_t gross_sales() const { return grand_total - previous_grand_total; }
  std::int64_t net_sales() const;
  // The next document's number (COO), and for a non-fiscal one its GNF:
  // each starts again at 1 after its last number.
  void count_document();
  void count_nonfiscal_document();
};

// One record of the fiscal memory: the letter (R intervention, A user,
// Z reduction) and the bytes after it.
struct FiscalRecord {
  char kind = 'Z';
  std::string body;
};

// The fiscal memory: written once, never changed.
class FiscalMemory {
 public:
  virtual ~FiscalMemory() = default;
  virtual std::size_t size() const = 0;
  virtual FiscalRecord at(std::size_t index) const = 0;
  // False when the record could not be kept (the command then fails).
  virtual bool append(const FiscalRecord& record) = 0;
};

// A fiscal memory held in memory (tests, and the first records of a new store).
class VectorFiscalMemory final : public FiscalMemory {
 public:
  std::size_t size() const override { return records_.size(); }
  FiscalRecord at(std::size_t index) const override { return records_.at(index); }
  bool append(const FiscalRecord& record) override {
    records_.push_back(record);
    return true;
  }
  const std::vector<FiscalRecord>& records() const { return records_; }

 private:
  std::vector<FiscalRecord> records_;
};

// The records a printer leaves the factory with: its first intervention
// (CRO 1) and its user (the company of the configuration).
std::vector<FiscalRecord> factory_records(const Config& config, const DateTime& made);

// The record of a new user (the CNPJ and IE of `state`'s configuration),
// written at `now` with the printer's CRZ and CRO.
FiscalRecord user_record(const FiscalState& state, const DateTime& now);

}  // namespace tamiro::emulator
