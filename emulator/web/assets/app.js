// The live view of the TORVI emulator: one event stream from the server
// (state, paper, frames), rendered with plain DOM calls; texts always go in
// as text, never as markup.
'use strict';

const token = document.querySelector('meta[name="torvi-token"]').content;
const showFrames = document.querySelector('meta[name="torvi-frames"]').content === '1';
const instance = document.querySelector('meta[name="torvi-instance"]').content;
const kMark = 'EMULADOR TORVI - SEM VALOR FISCAL';
const kDocumentsKept = 400;

const $ = (id) => document.getElementById(id);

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
  let t = f.kind;
  if (f.kind === 'busy') t += ' ' + f.amount + ' s';
  if (f.kind === 'error') t += ' ' + String(f.amount).padStart(2, '0');
  if (f.kind === 'noise') t += f.detail ? ' hex ' + f.detail : ' ' + f.amount + ' bytes';
  if (f.kind === 'corrupt') t += (f.amount < 0 ? ' middle byte' : ' byte ' + f.amount);
  return t + ' x' + f.remaining;
}

function renderDocument(d) {
  const box = $('document');
  box.replaceChildren();
  if (d.kind === 'none') {
    box.append(el('p', 'note', 'none open'));
    return;
  }
  const names = {coupon: 'Fiscal coupon', voucher: 'Linked voucher', report: 'Management report'};
  box.append(el('p', '', names[d.kind] + ' COO ' + String(d.coo).padStart(6, '0') +
                          (d.phase ? ' (' + d.phase + ')' : '')));
  if (d.kind !== 'coupon') return;
  const t = el('table', 'wide items');
  for (const it of d.items) {
    const tr = el('tr', it.cancelled ? 'cancelled' : '');
    tr.append(el('td', '', String(it.number).padStart(3, '0')));
    tr.append(el('td', '', it.description));
    tr.append(el('td', 'num', it.quantity + ' x ' + it.price));
    tr.append(el('td', '', it.tax));
    tr.append(el('td', 'num', it.value + (it.discount ? ' -' + it.discount : '')));
    t.append(tr);
  }
  for (const p of d.payments) {
    const tr = el('tr', 'payment');
    tr.append(el('td'), el('td', '', p.method), el('td'), el('td'), el('td', 'num', p.value));
    t.append(tr);
  }
  box.append(t);
  box.append(el('p', 'total', 'Total ' + d.total + ', paid ' + d.paid));
}

// The set-up: its identity, rates, methods and totalizers, and the owner's
// lines as the documents print them.
function renderSetUp(u) {
  const list = (items, text) => items.length ? items.map(text).join(', ') : '-';
  facts($('set-up'), [
    ['série', u.serial],
    ['loja, ECF', u.store + ', ' + u.ecf],
    ['alíquotas', list(u.tax_rates, (t) => t.code + ' ' + t.kind + t.rate)],
    ['formas de pagamento', list(u.payment_methods, (m) => m.code + ' ' + m.name)],
    ['totalizadores não fiscais', list(u.totalizers, (n) => n.code + ' ' + n.name)],
  ]);
  $('set-up-header').textContent = u.header.filter((line) => line.trim() !== '').join('\n');
}

function onState(s) {
  const error = $('error');
  error.hidden = !s.error;
  if (s.error) {
    error.textContent = 'The printer\'s memory cannot be read: ' + s.error;
    return;
  }
  pill('pill-day', s.day.open ? 'day open' : 'no day open', s.day.open);
  pill('pill-paper', 'paper ' + s.devices.paper, s.devices.paper === 'ok');
  pill('pill-drawer', 'drawer ' + s.devices.drawer, s.devices.drawer === 'shut');
  pill('pill-mechanism', 'mechanism ' + s.devices.mechanism, s.devices.mechanism === 'ok');
  const c = s.counters;
  const lc = s.last_coupon;
  facts($('state'), [
    ['printer', s.printer.model + ' ' + s.printer.serial + ', firmware ' + s.printer.firmware +
                    (s.printer.dst ? ', daylight-saving time' : '')],
    ['fiscal day', s.day.open ? 'open since ' + s.day.start : 'not open'],
    ['movement', s.day.movement || '-'],
    ['last coupon', lc.valid ? 'COO ' + String(lc.coo).padStart(6, '0') + ', ' + lc.total +
                                   (lc.cancelled ? ' (cancelled)' : '')
                             : 'none since the last Z'],
    ['counters', 'COO ' + c.coo + '  CRZ ' + c.crz + '  CRO ' + c.cro + '  GNF ' + c.gnf],
    ['grand total', s.grand_total + ' (at the last Z ' + s.previous_grand_total + ')'],
    ['drawer', s.devices.drawer, 'drawer-' + s.devices.drawer],
    ['line', s.line.frames + ' frames, ' + s.line.bytes_in + ' bytes in, ' + s.line.bytes_out +
                 ' out, ' + s.line.lines_printed + ' lines printed'],
  ]);
  $('state').dataset.drawer = s.devices.drawer;
  renderDocument(s.document);
  if (s.set_up) renderSetUp(s.set_up);
  const r = s.day_registers;
  facts($('registers'), [
    ['gross', r.gross], ['cancellations', r.cancellations], ['discounts', r.discounts],
    ['increases', r.increases], ['net', r.net],
    ['cancelled coupons', String(r.cancelled_coupons)], ['X readings', String(r.x_readings)],
  ]);
  table('taxes', r.taxes.map((t) => [t.code, t.name, t.value]));
  table('payments', r.payments.map((p) => [p.code, p.name, p.value]));
  table('nonfiscal', r.nonfiscal.map((n) => [n.code, n.name + ' (' + n.count + ')', n.value]));
  $('faults').textContent = s.faults.length ? s.faults.map(faultText).join(', ') : 'none';
  const fm = s.fiscal_memory;
  $('fm-records').textContent = '(' + fm.records + ' records, ' + fm.reductions.length +
                                ' reductions)';
  const body = $('reductions').querySelector('tbody');
  body.replaceChildren();
  for (const z of fm.reductions) {
    const tr = el('tr');
    tr.append(el('td', '', String(z.crz).padStart(4, '0')), el('td', '', z.date + ' ' + z.time),
              el('td', 'num', z.gross), el('td', 'num', z.discounts),
              el('td', 'num', z.cancellations),
              el('td', '', z.taxes.map((t) => t.code + ' ' + t.value).join(', ')));
    body.append(tr);
  }
}

function onFrames(frames) {
  const list = $('frames');
  list.replaceChildren(...frames.map((f) => el('li', '', f)));
  list.scrollTop = list.scrollHeight;
}

// --- the buttons ----------------------------------------------------------

async function post(path) {
  const message = $('message');
  try {
    const res = await fetch(path, {method: 'POST', headers: {'X-Torvi-Token': token}});
    const type = res.headers.get('Content-Type') || '';
    const answer = type.startsWith('application/json') ? await res.json()
                                                         : {ok: false, message: await res.text()};
    message.textContent = answer.message.trim();
    message.className = 'note ' + (answer.ok ? '' : 'bad');
  } catch (e) {
    message.textContent = 'the emulator did not answer: ' + e;
    message.className = 'note bad';
  }
}

document.addEventListener('click', (event) => {
  const b = event.target.closest('button');
  if (!b) return;
  if (b.dataset.fault) {
    let path = 'api/fault?kind=' + encodeURIComponent(b.dataset.fault);
    if (b.dataset.arg) path += '&arg=' + encodeURIComponent($(b.dataset.arg).value);
    post(path);
  } else if (b.dataset.drawer) {
    post('api/drawer?how=' + encodeURIComponent(b.dataset.drawer));
  }
});

// --- the stream -----------------------------------------------------------

$('frames-panel').hidden = !showFrames;
const events = new EventSource('events');
events.addEventListener('open', () => pill('link', 'live', true));
events.addEventListener('error', () => pill('link', 'reconnecting', false));
// The stream came back from a server started since the page loaded: its
// token is that server's, so load the page again.
events.addEventListener('hello', (e) => {
  if (JSON.parse(e.data) !== instance) location.reload();
});
events.addEventListener('state', (e) => onState(JSON.parse(e.data)));
events.addEventListener('paper', (e) => onPaper(JSON.parse(e.data)));
events.addEventListener('frames', (e) => onFrames(JSON.parse(e.data)));
