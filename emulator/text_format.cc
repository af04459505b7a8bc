#include "emulator/text_format.h"

#include <array>
#include <vector>

namespace tamiro::emulator {

std::string digits(std::int64_t value, std::size_t width) {
  std::string text = std::to_string(value < 0 ? 0 : value);
  // 1234 at width 3 gives "234". Returning here also keeps the unsigned subtraction below from
  // wrapping.
  if (text.size() > width) return text.substr(text.size() - width);
  return std::string(width - text.size(), '0') + text;
}

std::optional<std::int64_t> parse_digits(std::string_view text) {
  // Eighteen nines still fit in 64 bits, so the loop cannot overflow.
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

namespace {

// The integer part with "." between groups of three digits.
std::string grouped(std::int64_t whole) {
  std::string plain = std::to_string(whole);
  std::string out;
  // The first group takes the one to three digits left over: "1234567" has lead 1 and gets dots
  // before indexes 1 and 4.
  int lead = static_cast<int>(plain.size() % 3);
  if (lead == 0) lead = 3;
  for (std::size_t i = 0; i < plain.size(); ++i) {
    // The subtraction is done in int because it goes negative inside the first group. Unsigned, 1
    // - 2 would wrap to a multiple of three and put a dot too early.
    if (i != 0 && (static_cast<int>(i) - lead) % 3 == 0) out.push_back('.');
    out.push_back(plain[i]);
  }
  return out;
}

}  // namespace

std::string money(std::int64_t hundredths) {
  bool negative = hundredths < 0;
  // The sign comes off first, since grouped would count "-" as a digit and digits writes negatives
  // as 0.
  std::int64_t v = negative ? -hundredths : hundredths;
  std::string text = grouped(v / 100) + "," + digits(v % 100, 2);
  return negative ? "-" + text : text;
}

std::string quantity(std::int64_t thousandths) {
  std::string text = std::to_string(thousandths / 1000);
  std::int64_t fraction = thousandths % 1000;
  if (fraction == 0) return text;
  // Three places keep the inner zeros: 1050 gives "050", then "05" once the trailing zero is
  // dropped, so "1,05".
  std::string decimals = digits(fraction, 3);
  while (!decimals.empty() && decimals.back() == '0') decimals.pop_back();
  return text + "," + decimals;
}

std::string percent(int hundredths) {
  return std::to_string(hundredths / 100) + "," + digits(hundredths % 100, 2) + "%";
}

std::string rate_name(char kind, int hundredths) {
  return std::string(1, kind) + digits(hundredths / 100, 2) + "," + digits(hundredths % 100, 2) +
         "%";
}

std::string pad_right(std::string_view text, std::size_t width) {
  std::string out(text.substr(0, width));
  out.resize(width, ' ');
  return out;
}

std::string pad_left(std::string_view text, std::size_t width) {
  if (text.size() >= width) return std::string(text.substr(0, width));
  return std::string(width - text.size(), ' ') + std::string(text);
}

std::string center(std::string_view text, std::size_t width) {
  text = text.substr(0, width);
  // An odd space left over falls on the right, where no padding is written: "ABC" in 8 gives two
  // spaces and the text, 5 bytes in all.
  std::size_t left = (width - text.size()) / 2;
  return std::string(left, ' ') + std::string(text);
}

std::string two_columns(std::string_view left, std::string_view right, std::size_t width) {
  if (right.size() >= width) return std::string(right.substr(0, width));
  // One column is held back so that a space always parts the two texts. With width 10 and 4 bytes
  // on the right, the left text gets at most 5.
  std::size_t room = width - right.size() - 1;
  std::string line(left.substr(0, room));
  line.resize(width - right.size(), ' ');
  line.append(right);
  return line;
}

// The result is a view into the caller's bytes and must not outlive them.
std::string_view trim_right(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

bool blank(std::string_view text) { return trim_right(text).empty(); }

std::string printable(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Where char is signed, bytes from 0x80 up are negative and would pass for control bytes
    // without this cast.
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = ' ';
  }
  return out;
}

namespace {

constexpr std::array<std::string_view, 20> kUnits = {
    "ZERO",     "UM",     "DOIS",      "TRES",      "QUATRO",  "CINCO",   "SEIS",
    "SETE",     "OITO",   "NOVE",      "DEZ",       "ONZE",    "DOZE",    "TREZE",
    "QUATORZE", "QUINZE", "DEZESSEIS", "DEZESSETE", "DEZOITO", "DEZENOVE"};
// Indexed by the tens digit. The first two entries only hold places, as a rest below 20 is looked
// up in kUnits.
constexpr std::array<std::string_view, 10> kTens = {"",         "",          "VINTE",    "TRINTA",
                                                    "QUARENTA", "CINQUENTA", "SESSENTA", "SETENTA",
                                                    "OITENTA",  "NOVENTA"};
constexpr std::array<std::string_view, 10> kHundreds = {
    "",           "CENTO",      "DUZENTOS",   "TREZENTOS",  "QUATROCENTOS",
    "QUINHENTOS", "SEISCENTOS", "SETECENTOS", "OITOCENTOS", "NOVECENTOS"};

// 1 to 999 in words.
std::string below_thousand(int n) {
  // Exactly 100 has its own word; "CENTO" serves 101 to 199.
  if (n == 100) return "CEM";
  std::vector<std::string_view> parts;
  if (n >= 100) parts.push_back(kHundreds[n / 100]);
  int rest = n % 100;
  // From 20 up, tens and units are separate words: 345 gives "TREZENTOS E QUARENTA E CINCO". Below
  // 20 one word covers both.
  if (rest >= 20) {
    parts.push_back(kTens[rest / 10]);
    if (rest % 10 != 0) parts.push_back(kUnits[rest % 10]);
  } else if (rest > 0) {
    parts.push_back(kUnits[rest]);
  }
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i != 0) out += " E ";
    out += parts[i];
  }
  return out;
}

// A whole number in words (up to the billions).
std::string whole_in_words(std::int64_t n) {
  if (n == 0) return "ZERO";
  struct Scale {
    std::int64_t size;
    std::string_view one;
    std::string_view many;
  };
  // Largest scale first, because each pass leaves only its remainder to the next.
  constexpr std::array<Scale, 3> kScales = {
      {{1000000000, "BILHAO", "BILHOES"}, {1000000, "MILHAO", "MILHOES"}, {1000, "MIL", "MIL"}}};
  std::vector<std::string> groups;
  std::int64_t rest = n;
  for (const Scale& scale : kScales) {
    std::int64_t count = rest / scale.size;
    rest %= scale.size;
    if (count == 0) continue;
    // 1000 is "MIL", without "UM" in front.
    if (scale.size == 1000 && count == 1) {
      groups.push_back("MIL");
    } else {
      // The count is spelled by the same function, so 12000 gives "DOZE" and then "MIL".
      groups.push_back(whole_in_words(count) + " " +
                       std::string(count == 1 ? scale.one : scale.many));
    }
  }
  if (rest > 0) groups.push_back(below_thousand(static_cast<int>(rest)));
  std::string out;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (i != 0) {
      // The last group takes "E" when it is below one hundred or a round hundred.
      bool last = i + 1 == groups.size();
      // rest is now what remains below one thousand: 1200 gives "MIL E DUZENTOS", but 1234 gives
      // "MIL DUZENTOS E TRINTA E QUATRO".
      out += (last && rest > 0 && (rest < 100 || rest % 100 == 0)) ? " E " : " ";
    }
    out += groups[i];
  }
  return out;
}

}  // namespace

std::string in_words(std::int64_t hundredths, std::string_view singular, std::string_view plural) {
  if (hundredths < 0) hundredths = 0;
  std::int64_t whole = hundredths / 100;
  int cents = static_cast<int>(hundredths % 100);
  std::string out;
  if (whole > 0) {
    out = whole_in_words(whole);
    // "UM MILHAO DE REAIS": a round million or billion takes "DE".
    if (whole >= 1000000 && whole % 1000000 == 0) out += " DE";
    out += " ";
    out += whole == 1 ? singular : plural;
  }
  // Without a whole part the cents stand alone: 5 gives "CINCO CENTAVOS", with no currency name.
  if (cents > 0) {
    if (!out.empty()) out += " E ";
    out += below_thousand(cents);
    out += cents == 1 ? " CENTAVO" : " CENTAVOS";
  }
  if (out.empty()) out = "ZERO " + std::string(plural);
  return out;
}

}  // namespace tamiro::emulator
