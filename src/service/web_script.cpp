// The page's script: the live readings from /events, how old they are, the units chosen, the
// compass and the day's winds, the summaries of the station's day, month and year, the charts.
// Every reading has one form wherever it stands, the form the cards give it.
#include "service/web_page.h"

namespace nimbrel {

const char* const AppJs = R"js('use strict';
(function () {
  const $ = (id) => document.getElementById(id);
  const texts = ['HumidQty', 'SoilQty', 'LightQty', 'WaterQty', 'TempQtyC0', 'TempQtyF0',
    'BaromQty', 'WindQtyK0', 'WindQtyM0', 'Degrees', 'ForceW', 'TempQtyC1', 'TempQtyF1'];
  let link = 'waiting';
  let lastPoll = null;     // the last poll's instant, ms
  let skew = 0;            // the station's clock less the browser's, ms
  let offset = 0;          // the station's UTC offset, ms
  let units = 'metric';
  try { if (localStorage.getItem('nimbrel-units') === 'imperial') units = 'imperial'; } catch (x) { }

  function setText(id, text) {
    const e = $(id);
    if (e && e.textContent !== text) e.textContent = text;
  }

  // --- one form for each reading ------------------------------------------------------------
  const kindOf = { temperature_c: 'temperature', chill_c: 'temperature', humidity_pct: 'percent',
    soil_pct: 'percent', light_pct: 'percent', water_pct: 'percent', pressure_mb: 'pressure',
    wind_kph: 'wind', wind_gust_kph: 'wind', wind_direction_deg: 'direction' };
  function value(kind, v) {
    if (units !== 'imperial') return v;
    if (kind === 'temperature') return v * 9 / 5 + 32;
    if (kind === 'pressure') return v * 0.0295300;
    if (kind === 'wind') return v * 0.621371;
    return v;
  }
  function unitOf(kind) {
    const imperial = units === 'imperial';
    return { temperature: imperial ? '°F' : '°C', pressure: imperial ? 'inHg' : 'mB',
      wind: imperial ? 'mph' : 'km/h', percent: '%' }[kind] || '';
  }
  function form(key, v) {
    if (v === null || v === undefined || Number.isNaN(v)) return '–';
    return formOf(kindOf[key], value(kindOf[key], v));
  }
  // A value already in the units shown.
  function formOf(kind, x) {
    const imperial = units === 'imperial';
    if (kind === 'temperature') return x.toFixed(1) + (imperial ? 'F' : 'C');
    if (kind === 'pressure') return imperial ? x.toFixed(2) + 'inHg' : Math.round(x) + 'mB';
    if (kind === 'wind') return x.toFixed(1) + (imperial ? ' mph' : ' km/h');
    if (kind === 'percent') return Math.round(x) + '%';
    if (kind === 'direction') return Math.round(x) + '°';
    return String(x);
  }
  const points = ['N', 'NNE', 'NE', 'ENE', 'E', 'ESE', 'SE', 'SSE', 'S', 'SSW', 'SW', 'WSW', 'W',
    'WNW', 'NW', 'NNW'];
  const pointOf = (deg) => points[Math.round(((deg % 360) + 360) % 360 / 22.5) % 16];

  // --- the readings now ---------------------------------------------------------------------
  function note() {
    let text = '';
    if (link === 'waiting') text = 'Waiting for the first poll of the unit.';
    else if (link === 'down') text = 'The link to the unit is down: the readings below are those of the last poll.';
    else if (link === 'stopped') text = 'Polling has stopped: the readings below are those of the last poll.';
    else if (link === 'offline') text = 'The station does not answer: the readings below may be old.';
    const n = $('note');
    n.textContent = text;
    n.className = text ? 'note' : 'note ok';
  }

  function age() {
    const e = $('age');
    if (lastPoll === null) { e.textContent = ''; e.className = 'age'; return; }
    const s = Math.max(0, Math.round((Date.now() + skew - lastPoll) / 1000));
    const span = s < 120 ? s + ' s' : Math.round(s / 60) + ' min';
    const stale = s > 10;
    e.textContent = stale ? 'No new reading for ' + span : 'Updated ' + span + ' ago';
    e.className = stale ? 'age warn' : 'age';
  }

  let shownDegrees = null;
  function show(state) {
    link = state.link || 'waiting';
    if (state.display) {
      for (const id of texts) setText(id, String(state.display[id] ?? ''));
      setText('Rain', state.display.Picture1 ? 'Rain' : 'No rain');
      const mb = parseFloat(state.display.BaromQty);
      setText('BaromInHg', Number.isNaN(mb) ? '' : (mb * 0.0295300).toFixed(2) + 'inHg');
      const deg = parseFloat(state.display.Degrees);
      if (!Number.isNaN(deg)) {
        setText('Compass', pointOf(deg));
        if (deg !== shownDegrees) {
          shownDegrees = deg;
          $('rose-needle').setAttribute('transform', 'rotate(' + deg + ')');
          $('rose-needle').setAttribute('class', 'needle');
        }
      }
    }
    if (state.time) {
      lastPoll = Date.parse(state.time);
      const m = /([+-])(\d\d):(\d\d)$/.exec(state.time);
      if (m) offset = (m[1] === '-' ? -1 : 1) * (Number(m[2]) * 60 + Number(m[3])) * 60000;
      setText('time', 'Last poll ' + state.time.substring(0, 19).replace('T', ' '));
    }
    if (state.history) history(state.history);
    note();
    age();
    document.dispatchEvent(new CustomEvent('nimbrel-state', { detail: state }));
  }

  let historyKind = null;
  function history(kind) {
    if (kind === historyKind) return;
    historyKind = kind;
    $('history-note').textContent = kind === 'memory'
      ? 'Without an archive the charts show the polls since the station started, kept in memory (at most the last 7 days).'
      : '';
    $('history-note').className = kind === 'memory' ? 'note' : 'note ok';
  }

  function listen() {
    fetch('/api/current', { cache: 'no-store' }).then((r) => {
      const date = Date.parse(r.headers.get('Date') || '');
      if (!Number.isNaN(date)) skew = date - Date.now();
      return r.json();
    }).then(show).catch(() => {});
    if (!window.EventSource) return;
    const events = new EventSource('/events');
    events.addEventListener('state', (e) => { try { show(JSON.parse(e.data)); } catch (x) { } });
    events.addEventListener('error', () => { if (link === 'up') { link = 'offline'; note(); } });
  }

  // --- the units ----------------------------------------------------------------------------
  function applyUnits() {
    const imperial = units === 'imperial';
    document.documentElement.dataset.units = units;
    for (const dd of document.querySelectorAll('.readings dd')) {
      const m = dd.querySelector('.m');
      const i = dd.querySelector('.i');
      if (!m || !i) continue;
      m.classList.toggle('primary', !imperial);
      i.classList.toggle('primary', imperial);
    }
    for (const b of document.querySelectorAll('.units button'))
      b.setAttribute('aria-pressed', String(b.dataset.units === units));
    for (const [kind, cls] of [['temperature', 'unit-temperature'], ['pressure', 'unit-pressure'],
      ['wind', 'unit-wind']])
      for (const e of document.getElementsByClassName(cls)) e.textContent = unitOf(kind);
    fillSummaries();
    plot();
  }
  function setupUnits() {
    for (const b of document.querySelectorAll('.units button')) {
      b.addEventListener('click', () => {
        units = b.dataset.units;
        try { localStorage.setItem('nimbrel-units', units); } catch (x) { }
        applyUnits();
      });
    }
  }

  // --- the day's, month's and year's lowest and highest ---------------------------------------
  const summaries = { today: null, month: null, year: null };
  let day = null;
  const months = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
  const clock = (t) => String(t).substring(11, 16);
  const dated = (t) => Number(String(t).substring(8, 10)) + ' ' + months[Number(String(t).substring(5, 7)) - 1] + ' ' + clock(t);

  function cell(td, text, when) {
    td.replaceChildren(document.createTextNode(text));
    if (when) {
      const s = document.createElement('span');
      s.className = 'when';
      s.textContent = ' at ' + when;
      td.appendChild(s);
    }
  }
  function fillTable(id, summary, withMean, timeText) {
    for (const tr of document.querySelectorAll('#' + id + ' tbody tr')) {
      const key = tr.dataset.reading;
      const r = summary && (summary.readings || []).find((x) => x.reading === key);
      const tds = tr.querySelectorAll('td');
      if (!r) { for (const td of tds) cell(td, '–'); continue; }
      cell(tds[0], form(key, r.min), timeText(r.min_time));
      cell(tds[1], form(key, r.max), timeText(r.max_time));
      if (withMean) cell(tds[2], form(key, r.mean));
    }
  }
  function fillSummaries() {
    fillTable('today', summaries.today, false, clock);
    fillTable('month', summaries.month, true, dated);
    fillTable('year', summaries.year, true, dated);
    if (summaries.month) setText('month-period', summaries.month.period);
    if (summaries.year) setText('year-period', summaries.year.period);
  }
  const json = (url) => fetch(url, { cache: 'no-store' }).then((r) => r.ok ? r.json() : Promise.reject(r.status));

  // The station says which day it is: its today, not the browser's.
  let longAgo = 0;
  function summarize() {
    json('/api/summary').then((s) => {
      summaries.today = s;
      const fresh = s.period !== day;
      day = s.period;
      setText('today-caption', 'The lowest and highest readings of ' + day);
      fillSummaries();
      document.body.dataset.today = day;
      if (fresh || Date.now() - longAgo > 600000) {
        longAgo = Date.now();
        json('/api/summary?month=' + day.substring(0, 7)).then((m) => { summaries.month = m; fillSummaries(); }).catch(() => {});
        json('/api/summary?year=' + day.substring(0, 4)).then((y) => { summaries.year = y; fillSummaries(); }).catch(() => {});
      }
      rose();
    }).catch(() => {});
  }

  // --- the compass: the share of the day's time from each of 16 directions ------------------
  function rose() {
    if (!day) return;
    json('/api/history?from=' + day + '&to=' + day + '&step=300&limit=5000').then((h) => {
      const counts = new Array(16).fill(0);
      let windy = 0;
      for (const r of h.rows) {
        if (r.wind_direction_deg === null || !(r.wind_kph >= 1)) continue;
        counts[Math.round(((r.wind_direction_deg % 360) + 360) % 360 / 22.5) % 16]++;
        ++windy;
      }
      const most = Math.max(1, ...counts);
      const g = $('rose-petals');
      const petals = [];
      counts.forEach((n, k) => {
        if (!n) return;
        const r = 96 * n / most;
        const a = (k * 22.5 - 10) * Math.PI / 180, b = (k * 22.5 + 10) * Math.PI / 180;
        const p = document.createElementNS('http://www.w3.org/2000/svg', 'path');
        p.setAttribute('d', 'M0,0 L' + (r * Math.sin(a)).toFixed(1) + ',' + (-r * Math.cos(a)).toFixed(1) +
          ' A' + r.toFixed(1) + ',' + r.toFixed(1) + ' 0 0 1 ' + (r * Math.sin(b)).toFixed(1) + ',' +
          (-r * Math.cos(b)).toFixed(1) + ' Z');
        p.setAttribute('class', 'petal');
        const t = document.createElementNS('http://www.w3.org/2000/svg', 'title');
        t.textContent = points[k] + ': ' + Math.round(100 * n / Math.max(1, windy)) + '% of the windy time';
        p.appendChild(t);
        petals.push(p);
      });
      g.replaceChildren(...petals);
      document.body.dataset.roseRows = String(h.rows.length);
    }).catch(() => {});
  }

  // --- charts -------------------------------------------------------------------------------
  const ranges = { day: [86400, 0], week: [7 * 86400, 600], month: [31 * 86400, 3600],
    year: [366 * 86400, 21600] };
  let range = 'day';
  const charts = {};
  const colours = ['#c0392b', '#2471a3', '#1e8449', '#7d3c98', '#b9770e'];

  // Times as the station's clock reads them, wherever the browser is.
  const station = (ms) => new Date(ms + offset);
  function stationTime(ms) {
    const d = station(ms);
    const p = (n) => String(n).padStart(2, '0');
    return d.getUTCFullYear() + '-' + p(d.getUTCMonth() + 1) + '-' + p(d.getUTCDate()) + ' ' +
      p(d.getUTCHours()) + ':' + p(d.getUTCMinutes());
  }
  function axisLabel(ms) {
    const d = station(ms);
    const p = (n) => String(n).padStart(2, '0');
    if (range === 'day') return p(d.getUTCHours()) + ':' + p(d.getUTCMinutes());
    if (range === 'year') return months[d.getUTCMonth()];
    return d.getUTCDate() + ' ' + months[d.getUTCMonth()];
  }

  // Ticks on whole hours, days or months of the station's clock: every 3 hours of a day, every
  // day of a week, every 7 days of a month, every month of a year.
  function stationTicks(min, max) {
    const t = station(min);
    const ticks = [];
    const back = (d) => d.getTime() - offset;
    if (range === 'day') {
      t.setUTCMinutes(0, 0, 0);
      t.setUTCHours(Math.ceil(t.getUTCHours() / 3) * 3);
      for (; back(t) <= max; t.setUTCHours(t.getUTCHours() + 3)) ticks.push(back(t));
    } else if (range === 'year') {
      t.setUTCHours(0, 0, 0, 0);
      t.setUTCDate(1);
      t.setUTCMonth(t.getUTCMonth() + 1);
      for (; back(t) <= max; t.setUTCMonth(t.getUTCMonth() + 1)) ticks.push(back(t));
    } else {
      t.setUTCHours(0, 0, 0, 0);
      t.setUTCDate(t.getUTCDate() + 1);
      const days = range === 'week' ? 1 : 7;
      for (; back(t) <= max; t.setUTCDate(t.getUTCDate() + days)) ticks.push(back(t));
    }
    return ticks.filter((v) => v >= min).map((v) => ({ value: v }));
  }

  // The charts' numbers as the cards write them: no thousands separator, the same decimals.
  const axisNumber = (kind) => (v) => kind === 'pressure' && units === 'imperial'
    ? Number(v).toFixed(2) : String(Math.round(Number(v) * 10) / 10);
  const pointText = (kind) => (c) => c.dataset.label + ': ' +
    (kind === 'rain' ? String(c.parsed.y) : formOf(kind, c.parsed.y));

  function makeChart(id, series, options) {
    if (!window.Chart) return null;
    const kind = options.kind;
    return new Chart($(id), {
      type: options.type || 'line',
      data: { datasets: series.map((s, i) => ({ label: s, data: [], borderColor: colours[i],
        backgroundColor: colours[i], borderWidth: 1.5, pointRadius: 0, spanGaps: false })) },
      options: { animation: false, responsive: true, maintainAspectRatio: false,
        parsing: false, normalized: true,
        interaction: { mode: 'nearest', axis: 'x', intersect: false },
        plugins: { legend: { display: series.length > 1 },
          tooltip: { callbacks: { title: (items) => items.length ? stationTime(items[0].parsed.x) : '',
            label: pointText(kind) } } },
        scales: { x: { type: 'linear', ticks: { callback: axisLabel, autoSkip: true },
          afterBuildTicks: (axis) => { axis.ticks = stationTicks(axis.min, axis.max); } },
          y: Object.assign({ ticks: { callback: axisNumber(kind) } }, options.y || {}) } } });
  }

  // The charts' text and grid in the page's colours, light or dark, and again when they change.
  function chartColours() {
    const css = getComputedStyle(document.documentElement);
    const text = css.getPropertyValue('--muted').trim() || '#4a5560';
    const grid = css.getPropertyValue('--line').trim() || '#d5dbe1';
    Chart.defaults.color = text;
    Chart.defaults.borderColor = grid;
    for (const c of Object.values(charts)) {
      if (!c) continue;
      for (const axis of ['x', 'y']) {
        c.options.scales[axis].grid.color = grid;
        c.options.scales[axis].ticks.color = text;
      }
      c.options.plugins.legend.labels.color = text;
      c.update('none');
    }
  }

  function setupCharts() {
    if (!window.Chart) return;
    chartColours();
    if (window.matchMedia)
      window.matchMedia('(prefers-color-scheme: dark)').addEventListener('change', chartColours);
    charts.temperature = makeChart('chart-temperature', ['Temperature', 'Chill'], { kind: 'temperature' });
    charts.humidity = makeChart('chart-humidity', ['Humidity'], { kind: 'percent', y: { min: 0, max: 100 } });
    charts.pressure = makeChart('chart-pressure', ['Pressure'], { kind: 'pressure' });
    charts.wind = makeChart('chart-wind', ['Wind', 'Gust'], { kind: 'wind', y: { min: 0 } });
    charts.rain = makeChart('chart-rain', ['Rain'], { kind: 'rain', y: { min: 0, max: 1 } });
    chartColours();
    if (charts.rain) {
      charts.rain.data.datasets[0].fill = 'origin';
      charts.rain.data.datasets[0].backgroundColor = 'rgba(36, 113, 163, 0.35)';
      charts.rain.data.datasets[0].borderColor = '#2471a3';
    }
  }

  const columns = { temperature: ['temperature_c', 'chill_c'], humidity: ['humidity_pct'],
    pressure: ['pressure_mb'], wind: ['wind_kph', 'wind_gust_kph'], rain: ['rain_flag'] };

  async function rowsOf(from, to, step) {
    const iso = (d) => d.toISOString().substring(0, 19) + 'Z';
    let url = '/api/history?from=' + encodeURIComponent(iso(from)) + '&to=' +
      encodeURIComponent(iso(to)) + '&limit=5000' + (step ? '&step=' + step : '');
    const rows = [];
    for (let page = 0; url && page < 50; ++page) {
      const r = await fetch(url, { cache: 'no-store' });
      if (!r.ok) break;
      const h = await r.json();
      history(h.history);
      rows.push(...h.rows);
      url = h.next;
    }
    return rows;
  }

  let drawn = null;  // the rows drawn and their period, drawn again in other units
  function plot() {
    if (!drawn) return;
    const { rows, times, from, to } = drawn;
    for (const [name, cols] of Object.entries(columns)) {
      const c = charts[name];
      if (!c) continue;
      cols.forEach((col, i) => {
        const kind = kindOf[col];
        c.data.datasets[i].data = rows.map((r, k) => ({ x: times[k],
          y: r[col] === null ? null : value(kind, r[col]) }));
      });
      c.options.scales.x.min = from;
      c.options.scales.x.max = to;
      c.update('none');
    }
  }

  let drawing = false;
  async function draw() {
    if (drawing || !window.Chart) return;
    drawing = true;
    try {
      const [seconds, step] = ranges[range];
      const to = new Date(Date.now() + skew);
      const from = new Date(to.getTime() - seconds * 1000);
      const rows = await rowsOf(from, to, step);
      drawn = { rows, times: rows.map((r) => Date.parse(r.time)), from: from.getTime(), to: to.getTime() };
      plot();
      document.body.dataset.chartRows = String(rows.length);
    } finally {
      drawing = false;
    }
  }

  function setupRanges() {
    for (const b of document.querySelectorAll('.ranges button')) {
      b.addEventListener('click', () => {
        range = b.dataset.range;
        for (const o of document.querySelectorAll('.ranges button'))
          o.setAttribute('aria-pressed', String(o === b));
        draw();
      });
    }
  }

  window.addEventListener('DOMContentLoaded', () => {
    $('rose-needle').setAttribute('class', 'needle none');
    note();
    setupCharts();
    setupUnits();
    applyUnits();
    listen();
    setupRanges();
    summarize();
    draw();
    setInterval(age, 1000);
    setInterval(() => { summarize(); draw(); }, 60000);
  });
})();
)js";

}  // namespace nimbrel
