#include "commands/coupon_commands.h"

#include "front/command_file.h"
#include "front/exchange.h"
#include "front/exchange_files.h"
#include "util/text.h"
#include "wire/reply_layouts.h"

namespace tamiro {
namespace {

// The characters of `text` from `pos` up to the next "|", or up to the end
// of the text when no "|" follows.
std::string_view up_to_separator(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return {};
  std::size_t end = text.find('|', pos);
  return text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
}

// Sends `text` and, when it went out, makes a checked read. True when the
// printer accepted it.
bool send_checked(Run& run, std::string_view text) {
  run.cComando.assign(text);
  return exchange(run, run.cComando, kCheckedRead);
}

// Item sale, commands 9 and 56. They differ only in the side of the unit
// value on which the added "0" stands and in the text's last character.
void item_sale(Run& run, bool second_form) {
  run.cFlagRetorno = 0;
  std::string_view text = run.command_text();

  // Quantity and discount are collected before anything is sent, so that a
  // field too long for its buffer refuses the whole sale rather than
  // selling the item without its discount.
  std::string_view quantity = up_to_separator(text, 50);
  bool short_quantity = quantity.size() == 4;
  std::size_t unit_value_at = short_quantity ? 55 : 58;
  std::size_t discount_at = short_quantity ? 64 : 67;
  std::string_view discount = up_to_separator(text, discount_at);
  if (quantity.size() > kMaxSaleField || discount.size() > kMaxSaleField) {
    CRIAARQUIVOSTATUS(run, kStatusNotDone);
    return;
  }

  std::string item = "14";
  item += take(text, 3, 13);   // item code
  item += take(text, 17, 29);  // description
  item += ' ';
  std::string_view unit_value = take(text, unit_value_at, 8);
  if (second_form) {
    item += '0';
    item += unit_value;
  } else {
    item += unit_value;
    item += '0';
  }
  if (short_quantity) {
    item += quantity;
    item += "000";
  } else {
    item += take(text, 50, 7);
  }
  item += "000000000000";
  item += translate_tax_code(take(text, 47, 2));
  item += second_form ? '1' : '0';
  if (!send_checked(run, item)) return;

  if (text_to_number(discount) == 0) return;
  std::string discount_text = "18";
  if (short_quantity) {
    discount_text += "000000000000";
    discount_text += discount;
    discount_text += '1';
  } else {
    discount_text += "000";
    discount_text += discount;
    discount_text += "00000";
    discount_text += '0';
  }
  send_checked(run, discount_text);
}

}  // namespace

std::string translate_tax_code(std::string_view code) {
  if (code == "FF") return "14";
  if (code == "II") return "15";
  if (code == "NN") return "16";
  return std::string(code);
}

void command_00(Run& run) { run.cComando = "130"; }

void command_09(Run& run) { item_sale(run, false); }

void command_13(Run& run) { run.cComando = "1A"; }

// Closes the coupon one way or the other according to the printer's state:
// "1E" when the status reply's state field (reply positions 18-19) is
// exactly "1", "1D" otherwise.
void command_14(Run& run) {
  namespace st = reply_layout::status;
  run.cFlagRetorno = 0;
  run.cComando = st::kText;
  if (!exchange(run, run.cComando, kPlainRead)) return;
  bool state_is_one = run.reply_at(st::kStateAt, 2) == "1\\";
  run.cComando = state_is_one ? "1E" : "1D";
  exchange(run, run.cComando, kCheckedRead);
}

void command_31(Run& run) {
  std::string_view text = run.command_text();
  run.cComando = "35";
  run.cComando += take(text, 4, 3);
  run.cComando.append(22, ' ');
}

// Discount or increase on the subtotal. Kinds "d" and "a" carry an amount of
// 12 digits at 7-18, the others a rate of 4 digits at 5-8; a zero amount or
// rate is answered at once without the printer.
void command_32(Run& run) {
  std::string_view text = run.command_text();
  char kind = text.size() > 3 ? text[3] : '\0';
  char flag = '3';
  if (kind == 'd') flag = '0';
  if (kind == 'D') flag = '1';
  if (kind == 'a') flag = '2';

  if (kind == 'd' || kind == 'a') {
    std::string_view amount = take(text, 7, 12);
    if (amount == "000000000000") {
      run.cFlagRetorno = 0;
      CRIAARQUIVOSTATUS(run, kStatusDone);
      return;
    }
    run.cComando = "1B";
    run.cComando += amount;
    run.cComando += "00000";
    run.cComando += flag;
    return;
  }
  std::string_view rate = take(text, 5, 4);
  if (rate == "0000") {
    run.cFlagRetorno = 0;
    CRIAARQUIVOSTATUS(run, kStatusDone);
    return;
  }
  run.cComando = "1B";
  run.cComando += "0000000000000";
  run.cComando += rate;
  run.cComando += flag;
}

// A message of at most 168 characters from position 3 up to the next "|",
// printed left-aligned and blank-filled to 168.
void command_34(Run& run) {
  std::string_view text = run.command_text();
  std::string_view message;
  if (text.size() > 3) message = up_to_separator(text, 3).substr(0, kCouponMessageWidth);
  run.cComando = "1600";
  run.cComando += message;
  run.cComando.append(kCouponMessageWidth - message.size(), ' ');
}

void command_40(Run& run) {
  std::string_view text = run.command_text();
  run.cComando = "10";
  run.cComando += std::to_string(text_to_number(take(text, 3, 2)));
  run.cComando += take(text, 6, 15);
}

void command_56(Run& run) { item_sale(run, true); }

void command_72(Run& run) {
  std::string_view text = run.command_text();
  run.cComando = "15";
  run.cComando += take(text, 3, 2);
  run.cComando += take(text, 8, 12);
  run.cComando += '0';
}

}  // namespace tamiro
