// The live view of the TORVI emulator: one event stream from the server
// (state, paper), rendered with plain DOM calls; texts always go in as
// text, never as markup.
'use strict';

const token = document.querySelector('meta[name="torvi-token"]').content;
const instance = document.querySelector('meta[name="torvi-instance"]').content;

// Every text of the page, in both its languages: Portuguese (the page's
// own, as the console and the roll) and English (?lang=en). The server
// puts the language in <html lang>.
const kTexts = {
  'pt-BR': {
    'title': 'Emulador TORVI',
    'not-fiscal': 'não é uma impressora fiscal homologada',
    'other-language': 'English',
    'connecting': 'conectando',
    'live': 'ao vivo',
    'reconnecting': 'reconectando',
    'day-open': 'dia aberto',
    'day-closed': 'dia não aberto',
    'paper-ok': 'papel ok',
    'paper-low': 'pouco papel',
    'paper-out': 'sem papel',
    'drawer-open': 'gaveta aberta',
    'drawer-shut': 'gaveta fechada',
    'mechanism-ok': 'mecanismo ok',
    'mechanism-error': 'erro no mecanismo',
    'roll': 'Bobina',
    'not-following': '(rolada para cima: não acompanha a impressão)',
    'controls': 'Falhas e gaveta',
    'b-paper-out': 'Sem papel',
    'b-paper-low': 'Pouco papel',
    'b-paper-ok': 'Bobina nova',
    'b-mechanism': 'Erro no mecanismo',
    'b-mechanism-ok': 'Mecanismo consertado',
    'b-busy': 'Ocupada',
    'b-no-answer': 'Sem resposta',
    'b-nak': 'NAK',
    'b-noise': 'Ruído',
    'b-corrupt': 'Corromper um byte',
    'b-error': 'Erro',
    'b-clear': 'Limpar todas as falhas',
    'b-drawer-open': 'Abrir gaveta',
    'b-drawer-close': 'Fechar gaveta',
    'waiting-faults': 'Falhas de linha à espera:',
    'none': 'nenhuma',
    'done': 'Feito: ',
    'failed': 'Não foi feito: ',
    'no-answer': 'o emulador não respondeu: ',
    'state': 'Estado',
    'document': 'Documento',
    'registers': 'Registradores do dia',
    'tax-slots': 'Alíquotas',
    'payment-methods': 'Formas de pagamento',
    'nonfiscal': 'Totalizadores não fiscais',
    'fiscal-memory': 'Memória fiscal',
    'set-up': 'Configuração',
    'su-serial': 'série',
    'su-store': 'loja, ECF',
    'su-rates': 'alíquotas',
    'su-methods': 'formas de pagamento',
    'su-totalizers': 'totalizadores não fiscais',
    'fm-records': (records, reductions) =>
        '(' + records + ' registros, ' + reductions + ' reduções)',
    'h-date': 'Data',
    'h-gross': 'Bruto',
    'h-discounts': 'Descontos',
    'h-cancelled': 'Cancelamentos',
    'h-taxes': 'Alíquotas',
    'frames': 'Últimos quadros',
    'no-frames': 'nenhum quadro ainda',
    'bad-frame': ' (quadro com erro: NAK)',
    'no-reply': '\u2190 sem resposta',
    'unreadable': 'A memória da impressora não pode ser lida: ',
    'no-document': 'nenhum aberto',
    'coupon': 'Cupom fiscal',
    'voucher': 'Comprovante vinculado',
    'report': 'Relatório gerencial',
    'selling': 'vendendo',
    'totalling': 'totalizando',
    'paying': 'pagando',
    'total-paid': (total, paid) => 'Total ' + total + ', pago ' + paid,
    'f-printer': 'impressora',
    'firmware': 'firmware',
    'dst': 'horário de verão',
    'f-day': 'dia fiscal',
    'open-since': 'aberto desde ',
    'not-open': 'não aberto',
    'f-movement': 'movimento',
    'f-last-coupon': 'último cupom',
    'cancelled': ' (cancelado)',
    'no-coupon': 'nenhum desde a última Z',
    'f-counters': 'contadores',
    'f-grand-total': 'grande total',
    'at-last-z': (t) => ' (na última Z ' + t + ')',
    'f-drawer': 'gaveta',
    'open': 'aberta',
    'shut': 'fechada',
    'f-line': 'linha',
    'line': (l) => l.frames + ' quadros, ' + l.bytes_in + ' bytes recebidos, ' + l.bytes_out +
        ' enviados, ' + l.lines_printed + ' linhas impressas',
    'r-gross': 'venda bruta',
    'r-cancellations': 'cancelamentos',
    'r-discounts': 'descontos',
    'r-increases': 'acréscimos',
    'r-net': 'venda líquida',
    'r-cancelled-coupons': 'cupons cancelados',
    'r-x-readings': 'leituras X',
    'fault-paper-out': 'sem papel',
    'fault-paper-low': 'pouco papel',
    'fault-mechanism': 'erro no mecanismo',
    'fault-busy': 'ocupada',
    'fault-no-answer': 'sem resposta',
    'fault-nak': 'NAK',
    'fault-noise': 'ruído',
    'fault-corrupt': 'byte corrompido',
    'fault-error': 'erro',
    'middle-byte': ' no byte do meio',
    'byte': ' no byte ',
    'bytes': ' bytes',
    'hex': ' hex ',
    'times': (n) => ' ×' + n,
  },
  'en': {
    'title': 'TORVI emulator',
    'not-fiscal': 'not a certified fiscal printer',
    'other-language': 'Português',
    'connecting': 'connecting',
    'live': 'live',
    'reconnecting': 'reconnecting',
    'day-open': 'day open',
    'day-closed': 'no day open',
    'paper-ok': 'paper ok',
    'paper-low': 'paper low',
    'paper-out': 'paper out',
    'drawer-open': 'drawer open',
    'drawer-shut': 'drawer shut',
    'mechanism-ok': 'mechanism ok',
    'mechanism-error': 'mechanism error',
    'roll': 'Paper roll',
    'not-following': '(scrolled up: not following)',
    'controls': 'Faults and drawer',
    'b-paper-out': 'Paper out',
    'b-paper-low': 'Paper low',
    'b-paper-ok': 'New paper roll',
    'b-mechanism': 'Mechanism error',
    'b-mechanism-ok': 'Mechanism mended',
    'b-busy': 'Busy',
    'b-no-answer': 'No answer',
    'b-nak': 'NAK',
    'b-noise': 'Noise',
    'b-corrupt': 'Corrupt a byte',
    'b-error': 'Error',
    'b-clear': 'Clear all faults',
    'b-drawer-open': 'Open drawer',
    'b-drawer-close': 'Close drawer',
    'waiting-faults': 'Waiting line faults:',
    'none': 'none',
    'done': 'Done: ',
    'failed': 'Not done: ',
    'no-answer': 'the emulator did not answer: ',
    'state': 'State',
    'document': 'Document',
    'registers': 'The day\'s registers',
    'tax-slots': 'Tax slots',
    'payment-methods': 'Payment methods',
    'nonfiscal': 'Non-fiscal totalizers',
    'fiscal-memory': 'Fiscal memory',
    'set-up': 'Set-up',
    'su-serial': 'serial',
    'su-store': 'store, ECF',
    'su-rates': 'tax rates',
    'su-methods': 'payment methods',
    'su-totalizers': 'non-fiscal totalizers',
    'fm-records': (records, reductions) =>
        '(' + records + ' records, ' + reductions + ' reductions)',
    'h-date': 'Date',
    'h-gross': 'Gross',
    'h-discounts': 'Discounts',
    'h-cancelled': 'Cancelled',
    'h-taxes': 'Taxes',
    'frames': 'Last frames',
    'no-frames': 'no frames yet',
    'bad-frame': ' (bad frame: NAK)',
    'no-reply': '\u2190 no answer',
    'unreadable': 'The printer\'s memory cannot be read: ',
    'no-document': 'none open',
    'coupon': 'Fiscal coupon',
    'voucher': 'Linked voucher',
    'report': 'Management report',
    'selling': 'selling',
    'totalling': 'totalling',
    'paying': 'paying',
    'total-paid': (total, paid) => 'Total ' + total + ', paid ' + paid,
    'f-printer': 'printer',
    'firmware': 'firmware',
    'dst': 'daylight-saving time',
    'f-day': 'fiscal day',
    'open-since': 'open since ',
    'not-open': 'not open',
    'f-movement': 'movement',
    'f-last-coupon': 'last coupon',
    'cancelled': ' (cancelled)',
    'no-coupon': 'none since the last Z',
    'f-counters': 'counters',
    'f-grand-total': 'grand total',
    'at-last-z': (t) => ' (at the last Z ' + t + ')',
    'f-drawer': 'drawer',
    'open': 'open',
    'shut': 'shut',
    'f-line': 'line',
    'line': (l) => l.frames + ' frames, ' + l.bytes_in + ' bytes in, ' + l.bytes_out + ' out, ' +
        l.lines_printed + ' lines printed',
    'r-gross': 'gross',
    'r-cancellations': 'cancellations',
    'r-discounts': 'discounts',
    'r-increases': 'increases',
    'r-net': 'net',
    'r-cancelled-coupons': 'cancelled coupons',
    'r-x-readings': 'X readings',
    'fault-paper-out': 'paper out',
    'fault-paper-low': 'paper low',
    'fault-mechanism': 'mechanism error',
    'fault-busy': 'busy',
    'fault-no-answer': 'no answer',
    'fault-nak': 'NAK',
    'fault-noise': 'noise',
    'fault-corrupt': 'corrupt',
    'fault-error': 'error',
    'middle-byte': ' middle byte',
    'byte': ' byte ',
    'bytes': ' bytes',
    'hex': ' hex ',
    'times': (n) => ' x' + n,
  },
};
const $ = (id) => document.getElementById(id);
const lang = document.documentElement.lang === 'en' ? 'en' : 'pt-BR';
const texts = kTexts[lang];
const t = (key) => texts[key] ?? key;

document.title = t('title');
for (const e of document.querySelectorAll('[data-text]')) e.textContent = t(e.dataset.text);
$('language').href = lang === 'en' ? '?lang=pt' : '?lang=en';
$('faults').textContent = t('none');
const kMark = 'EMULADOR TORVI - SEM VALOR FISCAL';
const kDocumentsKept = 400;

function el(tag, className, text) {
  const e = document.createElement(tag);
  if (className) e.className = className;
  if (text !== undefined) e.textContent = text;
  return e;
}

// --- the paper roll -------------------------------------------------------

const paper = $('paper');
let follow = true;
let current = null;   // the document being printed
let lastLine = '';

paper.addEventListener('scroll', () => {
  follow = paper.scrollTop + paper.clientHeight >= paper.scrollHeight - 8;
  $('follow-note').hidden = follow;
});

function newDocument() {
  current = el('div', 'doc');
  paper.append(current);
  while (paper.childElementCount > 2 * kDocumentsKept) paper.firstElementChild.remove();
}

// A document ends with the emulator's mark and a blank line: the roll is
// cut there.
function printLines(text) {
  if (!current) newDocument();
  let chunk = '';
  for (const line of text.split('\n').slice(0, -1)) {
    chunk += line + '\n';
    if (line.trim() === '' && lastLine.trim() === kMark) {
      current.append(chunk);
      chunk = '';
      paper.append(el('div', 'cut'));
      newDocument();
    }
    lastLine = line;
  }
  if (chunk) current.append(chunk);
  if (follow) paper.scrollTop = paper.scrollHeight;
}

function onPaper(p) {
  if (p.reset) {
    paper.replaceChildren();
    current = null;
    lastLine = '';
  }
  printLines(p.text);
}

// --- the state ------------------------------------------------------------

function facts(dl, rows) {
  dl.replaceChildren();
  for (const [name, value, cls] of rows) {
    dl.append(el('dt', '', name));
    dl.append(el('dd', cls || '', value));
  }
}

function table(id, rows) {
  const body = $(id).querySelector('tbody');
  body.replaceChildren();
  for (const cells of rows) {
    const tr = el('tr');
    cells.forEach((c, i) => tr.append(el('td', i === cells.length - 1 ? 'num' : '', c)));
    body.append(tr);
  }
}

function pill(id, text, good) {
  const p = $(id);
  p.textContent = text;
  p.className = 'pill ' + (good ? 'good' : 'bad');
}

function faultText(f) {
  let s = t('fault-' + f.kind);
  if (f.kind === 'busy') s += ' ' + f.amount + ' s';
  if (f.kind === 'error') s += ' ' + String(f.amount).padStart(2, '0');
  if (f.kind === 'noise') s += f.detail ? t('hex') + f.detail : ' ' + f.amount + t('bytes');
  if (f.kind === 'corrupt') s += (f.amount < 0 ? t('middle-byte') : t('byte') + f.amount);
  return s + t('times')(f.remaining);
}

function renderDocument(d) {
  const box = $('document');
  box.replaceChildren();
  if (d.kind === 'none') {
    box.append(el('p', 'note', t('no-document')));
    return;
  }
  box.append(
      el('p', '',
         t(d.kind) + ' COO ' + String(d.coo).padStart(6, '0') +
             (d.phase ? ' (' + t(d.phase) + ')' : '')));
  if (d.kind !== 'coupon') return;
  const tab = el('table', 'wide items');
  for (const it of d.items) {
    const tr = el('tr', it.cancelled ? 'cancelled' : '');
    tr.append(el('td', '', String(it.number).padStart(3, '0')));
    tr.append(el('td', '', it.description));
    tr.append(el('td', 'num', it.quantity + ' x ' + it.price));
    tr.append(el('td', '', it.tax));
    tr.append(el('td', 'num', it.value + (it.discount ? ' -' + it.discount : '')));
    tab.append(tr);
  }
  for (const p of d.payments) {
    const tr = el('tr', 'payment');
    tr.append(el('td'), el('td', '', p.method), el('td'), el('td'), el('td', 'num', p.value));
    tab.append(tr);
  }
  box.append(tab);
  box.append(el('p', 'total', t('total-paid')(d.total, d.paid)));
}

// The set-up: its identity, rates, methods and totalizers, and the owner's
// lines as the documents print them.
function renderSetUp(u) {
  const list = (items, text) => items.length ? items.map(text).join(', ') : '-';
  facts($('set-up'), [
    [t('su-serial'), u.serial],
    [t('su-store'), u.store + ', ' + u.ecf],
    [t('su-rates'), list(u.tax_rates, (r) => r.code + ' ' + r.kind + r.rate)],
    [t('su-methods'), list(u.payment_methods, (m) => m.code + ' ' + m.name)],
    [t('su-totalizers'), list(u.totalizers, (n) => n.code + ' ' + n.name)],
  ]);
  $('set-up-header').textContent = u.header.filter((line) => line.trim() !== '').join('\n');
}

function onState(s) {
  const error = $('error');
  error.hidden = !s.error;
  if (s.error) {
    error.textContent = t('unreadable') + s.error;
    return;
  }
  pill('pill-day', t(s.day.open ? 'day-open' : 'day-closed'), s.day.open);
  pill('pill-paper', t('paper-' + s.devices.paper), s.devices.paper === 'ok');
  pill('pill-drawer', t('drawer-' + s.devices.drawer), s.devices.drawer === 'shut');
  pill('pill-mechanism', t('mechanism-' + s.devices.mechanism), s.devices.mechanism === 'ok');
  $('pill-paper').dataset.state = s.devices.paper;
  $('pill-drawer').dataset.state = s.devices.drawer;
  const c = s.counters;
  const lc = s.last_coupon;
  facts($('state'), [
    [
      t('f-printer'),
      s.printer.model + ' ' + s.printer.serial + ', ' + t('firmware') + ' ' + s.printer.firmware +
          (s.printer.dst ? ', ' + t('dst') : '')
    ],
    [t('f-day'), s.day.open ? t('open-since') + s.day.start : t('not-open')],
    [t('f-movement'), s.day.movement || '-'],
    [
      t('f-last-coupon'),
      lc.valid ? 'COO ' + String(lc.coo).padStart(6, '0') + ', ' + lc.total +
              (lc.cancelled ? t('cancelled') : '') :
                 t('no-coupon')
    ],
    [t('f-counters'), 'COO ' + c.coo + '  CRZ ' + c.crz + '  CRO ' + c.cro + '  GNF ' + c.gnf],
    [t('f-grand-total'), s.grand_total + t('at-last-z')(s.previous_grand_total)],
    [t('f-drawer'), t(s.devices.drawer), 'drawer-' + s.devices.drawer],
    [t('f-line'), t('line')(s.line)],
  ]);
  $('state').dataset.drawer = s.devices.drawer;
  renderDocument(s.document);
  if (s.set_up) renderSetUp(s.set_up);
  const r = s.day_registers;
  facts($('registers'), [
    [t('r-gross'), r.gross],
    [t('r-cancellations'), r.cancellations],
    [t('r-discounts'), r.discounts],
    [t('r-increases'), r.increases],
    [t('r-net'), r.net],
    [t('r-cancelled-coupons'), String(r.cancelled_coupons)],
    [t('r-x-readings'), String(r.x_readings)],
  ]);
  table('taxes', r.taxes.map((x) => [x.code, x.name, x.value]));
  table('payments', r.payments.map((p) => [p.code, p.name, p.value]));
  table('nonfiscal', r.nonfiscal.map((n) => [n.code, n.name + ' (' + n.count + ')', n.value]));
  $('faults').textContent = s.faults.length ? s.faults.map(faultText).join(', ') : t('none');
  const fm = s.fiscal_memory;
  $('fm-records').textContent = t('fm-records')(fm.records, fm.reductions.length);
  const body = $('reductions').querySelector('tbody');
  body.replaceChildren();
  for (const z of fm.reductions) {
    const tr = el('tr');
    tr.append(
        el('td', '', String(z.crz).padStart(4, '0')), el('td', '', z.date + ' ' + z.time),
        el('td', 'num', z.gross), el('td', 'num', z.discounts), el('td', 'num', z.cancellations),
        el('td', '', z.taxes.map((x) => x.name + ' ' + x.value).join(', ')));
    body.append(tr);
  }
  frames(s.exchanges);
}

// The last frames the printer took, each with its answer, as the trace
// shows bytes: their text, the hexadecimal on hover.
function frames(exchanges) {
  const list = $('frames');
  if (!exchanges.length) {
    list.replaceChildren(el('li', 'note', t('no-frames')));
    return;
  }
  list.replaceChildren(...exchanges.map((x) => {
    const li = el('li', x.good ? '' : 'bad');
    const sent =
        el('div', 'frame', x.time + ' \u2192 |' + x.frame + '|' + (x.good ? '' : t('bad-frame')));
    sent.title = x.frame_hex;
    const back = el('div', 'answer', x.answer ? '\u2190 |' + x.answer + '|' : t('no-reply'));
    back.title = x.answer_hex;
    li.append(sent, back);
    return li;
  }));
  list.scrollTop = list.scrollHeight;
}

// --- the buttons ----------------------------------------------------------

// `what` is the button's own text, said back when it is done.
async function post(path, what) {
  const message = $('message');
  try {
    const res = await fetch(path, {method: 'POST', headers: {'X-Torvi-Token': token}});
    const type = res.headers.get('Content-Type') || '';
    const answer = type.startsWith('application/json') ? await res.json()
                                                         : {ok: false, message: await res.text()};
    message.textContent =
        t(answer.ok ? 'done' : 'failed') + what + (answer.ok ? '' : ': ' + answer.message.trim());
    message.className = 'note ' + (answer.ok ? '' : 'bad');
  } catch (e) {
    message.textContent = t('no-answer') + e;
    message.className = 'note bad';
  }
}

document.addEventListener('click', (event) => {
  const b = event.target.closest('button');
  if (!b) return;
  if (b.dataset.fault) {
    let path = 'api/fault?kind=' + encodeURIComponent(b.dataset.fault);
    if (b.dataset.arg) path += '&arg=' + encodeURIComponent($(b.dataset.arg).value);
    post(path, b.textContent);
  } else if (b.dataset.drawer) {
    post('api/drawer?how=' + encodeURIComponent(b.dataset.drawer), b.textContent);
  }
});

// --- the stream -----------------------------------------------------------

const events = new EventSource('events');
events.addEventListener('open', () => pill('link', t('live'), true));
events.addEventListener('error', () => pill('link', t('reconnecting'), false));
// The stream came back from a server started since the page loaded: its
// token is that server's, so load the page again.
events.addEventListener('hello', (e) => {
  if (JSON.parse(e.data) !== instance) location.reload();
});
events.addEventListener('state', (e) => onState(JSON.parse(e.data)));
events.addEventListener('paper', (e) => onPaper(JSON.parse(e.data)));
