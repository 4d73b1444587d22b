// The page: the current readings with the main window's names and texts, the link's state, and
// charts of the last day, week, month and year. The script writes every text with textContent
// (never as markup), takes nothing from another origin and stores nothing.
#include "service/web_page.h"

namespace nimbrel {

namespace {

const char* const PageHtml = R"html(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta name="referrer" content="no-referrer">
<title>Nimbrel weather station</title>
<link rel="stylesheet" href="/style.css">
<script src="/lib/chart.min.js" defer></script>
<script src="/app.js" defer></script>
</head>
<body>
<header>
  <h1>Nimbrel weather station</h1>
  <p id="time" aria-live="off">No poll yet</p>
</header>
<main>
  <p id="note" role="status" aria-live="polite" class="note">Waiting for the first poll of the unit.</p>
  <section aria-labelledby="now-title">
    <h2 id="now-title">Now</h2>
    <dl class="readings">
      <div><dt>Humidity</dt><dd id="HumidQty">&ndash;</dd></div>
      <div><dt>Soil</dt><dd id="SoilQty">&ndash;</dd></div>
      <div><dt>Light</dt><dd id="LightQty">&ndash;</dd></div>
      <div><dt>Water</dt><dd id="WaterQty">&ndash;</dd></div>
      <div><dt>Temperature</dt><dd><span id="TempQtyC0">&ndash;</span> <span class="second" id="TempQtyF0"></span></dd></div>
      <div><dt>Pressure</dt><dd id="BaromQty">&ndash;</dd></div>
      <div><dt>Wind</dt><dd><span id="WindQtyK0">&ndash;</span> <abbr title="kilometres per hour">km/h</abbr> <span class="second line"><span id="WindQtyM0">&ndash;</span> <abbr title="miles per hour">mph</abbr></span></dd></div>
      <div><dt>Direction</dt><dd><span id="Degrees">&ndash;</span>&deg;</dd></div>
      <div><dt>Beaufort force</dt><dd id="ForceW">&ndash;</dd></div>
      <div><dt>Chill</dt><dd><span id="TempQtyC1">&ndash;</span> <span class="second" id="TempQtyF1"></span></dd></div>
      <div><dt>Rain</dt><dd id="Rain">&ndash;</dd></div>
    </dl>
  </section>
  <section aria-labelledby="today-title">
    <h2 id="today-title">Today</h2>
    <table id="today" class="today">
      <caption id="today-caption">The day's lowest and highest readings</caption>
      <thead><tr><th scope="col">Reading</th><th scope="col">Min</th><th scope="col">Max</th></tr></thead>
      <tbody></tbody>
    </table>
  </section>
  <section aria-labelledby="charts-title">
    <h2 id="charts-title">History</h2>
    <p id="history-note" class="note"></p>
    <div class="ranges" role="group" aria-label="Period of the charts">
      <button type="button" data-range="day" aria-pressed="true">Day</button>
      <button type="button" data-range="week" aria-pressed="false">Week</button>
      <button type="button" data-range="month" aria-pressed="false">Month</button>
      <button type="button" data-range="year" aria-pressed="false">Year</button>
    </div>
    <div class="charts">
      <figure><figcaption>Temperature and chill (&deg;C)</figcaption><div class="plot"><canvas id="chart-temperature" role="img" aria-label="Chart of temperature and wind chill in degrees Celsius">Temperature and chill</canvas></div></figure>
      <figure><figcaption>Humidity (%)</figcaption><div class="plot"><canvas id="chart-humidity" role="img" aria-label="Chart of humidity in percent">Humidity</canvas></div></figure>
      <figure><figcaption>Pressure (mB)</figcaption><div class="plot"><canvas id="chart-pressure" role="img" aria-label="Chart of pressure in millibars">Pressure</canvas></div></figure>
      <figure><figcaption>Wind and gust (km/h)</figcaption><div class="plot"><canvas id="chart-wind" role="img" aria-label="Chart of wind speed and gusts in kilometres per hour">Wind and gust</canvas></div></figure>
      <figure><figcaption>Rain (share of the time)</figcaption><div class="plot"><canvas id="chart-rain" role="img" aria-label="Chart of the share of time with rain">Rain</canvas></div></figure>
    </div>
  </section>
</main>
<footer><p>Read-only. <a href="/api/current">Current JSON</a> &middot; <a href="/metrics">Metrics</a></p></footer>
</body>
</html>
)html";

const char* const StyleCss =
    R"css(:root { color-scheme: light; --ink: #1b1f24; --muted: #4a5560; --line: #d5dbe1;
  --card: #f4f6f8; --accent: #0b5cad; --warn-bg: #fff4d6; --warn: #6b4a00; }
* { box-sizing: border-box; }
body { margin: 0; font-family: system-ui, sans-serif; color: var(--ink); background: #fff;
  line-height: 1.4; }
header { padding: 0.8rem 1rem; background: #0b3d6b; color: #fff; }
header h1 { margin: 0; font-size: 1.3rem; }
header p { margin: 0.2rem 0 0; font-size: 0.9rem; color: #dbe7f3; }
main { padding: 0 1rem 1rem; max-width: 72rem; margin: 0 auto; }
h2 { font-size: 1.1rem; margin: 1.2rem 0 0.5rem; }
.note { margin: 0.8rem 0 0; padding: 0.5rem 0.7rem; border-radius: 0.3rem; background: var(--warn-bg);
  color: var(--warn); }
.note:empty, .note.ok { display: none; }
.readings { display: grid; grid-template-columns: repeat(auto-fill, minmax(9.5rem, 1fr));
  gap: 0.5rem; margin: 0; }
.readings div { background: var(--card); border: 1px solid var(--line); border-radius: 0.4rem;
  padding: 0.45rem 0.6rem; }
.readings dt { font-size: 0.8rem; color: var(--muted); }
.readings dd { margin: 0; font-size: 1.35rem; font-variant-numeric: tabular-nums; }
.readings .second { font-size: 0.95rem; color: var(--muted); }
.readings .line { display: block; }
abbr { text-decoration: none; font-size: 0.9rem; }
.today { border-collapse: collapse; font-variant-numeric: tabular-nums; width: 100%;
  max-width: 32rem; }
.today caption { text-align: left; color: var(--muted); font-size: 0.85rem; padding-bottom: 0.3rem; }
.today th, .today td { text-align: left; padding: 0.25rem 0.5rem; border-bottom: 1px solid var(--line); }
.ranges { display: flex; gap: 0.4rem; margin: 0.6rem 0; }
.ranges button { font: inherit; padding: 0.35rem 0.9rem; border: 1px solid var(--accent);
  background: #fff; color: var(--accent); border-radius: 0.3rem; cursor: pointer; }
.ranges button[aria-pressed="true"] { background: var(--accent); color: #fff; }
.charts { display: grid; grid-template-columns: repeat(auto-fill, minmax(20rem, 1fr)); gap: 0.8rem; }
figure { margin: 0; border: 1px solid var(--line); border-radius: 0.4rem; padding: 0.5rem; }
figcaption { font-size: 0.9rem; color: var(--muted); margin-bottom: 0.3rem; }
.plot { position: relative; height: 13rem; }
footer { padding: 0.5rem 1rem 1rem; color: var(--muted); font-size: 0.85rem; text-align: center; }
footer a { color: var(--accent); }
@media (max-width: 30rem) { .readings { grid-template-columns: repeat(2, 1fr); }
  .charts { grid-template-columns: 1fr; } .plot { height: 11rem; } }
)css";

const char* const AppJs = R"js('use strict';
(function () {
  const $ = (id) => document.getElementById(id);
  const texts = ['HumidQty', 'SoilQty', 'LightQty', 'WaterQty', 'TempQtyC0', 'TempQtyF0',
    'BaromQty', 'WindQtyK0', 'WindQtyM0', 'Degrees', 'ForceW', 'TempQtyC1', 'TempQtyF1'];
  let lastPoll = null;
  let link = 'waiting';

  function setText(id, text) {
    const e = $(id);
    if (e && e.textContent !== text) e.textContent = text;
  }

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

  function show(state) {
    link = state.link || 'waiting';
    if (state.display) {
      for (const id of texts) setText(id, String(state.display[id] ?? ''));
      setText('Rain', state.display.Picture1 ? 'Rain' : 'No rain');
    }
    if (state.time) {
      lastPoll = state.time;
      setText('time', 'Last poll ' + state.time.replace('T', ' '));
    }
    if (state.history) history(state.history);
    note();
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
    fetch('/api/current', { cache: 'no-store' }).then((r) => r.json()).then(show).catch(() => {});
    if (!window.EventSource) return;
    const events = new EventSource('/events');
    events.addEventListener('state', (e) => { try { show(JSON.parse(e.data)); } catch (x) { } });
    events.addEventListener('error', () => { if (link === 'up') { link = 'offline'; note(); } });
  }

  // --- today's minimum and maximum -------------------------------------------------------
  const todayRows = [
    ['temperature_c', 'Temperature', 'C'], ['chill_c', 'Chill', 'C'],
    ['humidity_pct', 'Humidity', '%'], ['pressure_mb', 'Pressure', 'mB'],
    ['wind_kph', 'Wind', ' km/h'], ['wind_gust_kph', 'Gust', ' km/h']];
  function dayText(d) {
    const p = (n) => String(n).padStart(2, '0');
    return d.getFullYear() + '-' + p(d.getMonth() + 1) + '-' + p(d.getDate());
  }
  function today() {
    fetch('/api/summary?day=' + dayText(new Date()), { cache: 'no-store' })
      .then((r) => r.json()).then((s) => {
        const body = document.querySelector('#today tbody');
        const rows = [];
        for (const [key, name, unit] of todayRows) {
          const r = (s.readings || []).find((x) => x.reading === key);
          const tr = document.createElement('tr');
          const th = document.createElement('th');
          th.scope = 'row';
          th.textContent = name;
          tr.appendChild(th);
          for (const [v, t] of r ? [[r.min, r.min_time], [r.max, r.max_time]] : [[null], [null]]) {
            const td = document.createElement('td');
            td.textContent = v === null || v === undefined ? '–'
              : v + unit + ' at ' + String(t).substring(11, 16);
            tr.appendChild(td);
          }
          rows.push(tr);
        }
        body.replaceChildren(...rows);
      }).catch(() => {});
  }

  // --- charts -------------------------------------------------------------------------------
  const ranges = { day: [86400, 0], week: [7 * 86400, 600], month: [31 * 86400, 3600],
    year: [366 * 86400, 21600] };
  let range = 'day';
  const charts = {};
  const colours = ['#c0392b', '#2471a3', '#1e8449', '#7d3c98', '#b9770e'];

  const months = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
  function axisLabel(ms) {
    const d = new Date(ms);
    const p = (n) => String(n).padStart(2, '0');
    if (range === 'day') return p(d.getHours()) + ':' + p(d.getMinutes());
    if (range === 'year') return months[d.getMonth()];
    return d.getDate() + ' ' + months[d.getMonth()];
  }

  // Ticks on whole local hours, days or months: every 3 hours of a day, every day of a week,
  // every 7 days of a month, every month of a year.
  function localTicks(min, max) {
    const t = new Date(min);
    const ticks = [];
    if (range === 'day') {
      t.setMinutes(0, 0, 0);
      t.setHours(Math.ceil(t.getHours() / 3) * 3);
      for (; t.getTime() <= max; t.setHours(t.getHours() + 3)) ticks.push(t.getTime());
    } else if (range === 'year') {
      t.setHours(0, 0, 0, 0);
      t.setDate(1);
      t.setMonth(t.getMonth() + 1);
      for (; t.getTime() <= max; t.setMonth(t.getMonth() + 1)) ticks.push(t.getTime());
    } else {
      t.setHours(0, 0, 0, 0);
      t.setDate(t.getDate() + 1);
      const days = range === 'week' ? 1 : 7;
      for (; t.getTime() <= max; t.setDate(t.getDate() + days)) ticks.push(t.getTime());
    }
    return ticks.filter((v) => v >= min).map((v) => ({ value: v }));
  }

  function makeChart(id, series, options) {
    if (!window.Chart) return null;
    return new Chart($(id), {
      type: options.type || 'line',
      data: { datasets: series.map((s, i) => ({ label: s, data: [], borderColor: colours[i],
        backgroundColor: colours[i], borderWidth: 1.5, pointRadius: 0, spanGaps: false })) },
      options: { animation: false, responsive: true, maintainAspectRatio: false,
        parsing: false, normalized: true,
        interaction: { mode: 'nearest', axis: 'x', intersect: false },
        plugins: { legend: { display: series.length > 1 } },
        scales: { x: { type: 'linear', ticks: { callback: axisLabel, autoSkip: true },
          afterBuildTicks: (axis) => { axis.ticks = localTicks(axis.min, axis.max); } },
          y: options.y || {} } } });
  }

  function setupCharts() {
    charts.temperature = makeChart('chart-temperature', ['Temperature', 'Chill'], {});
    charts.humidity = makeChart('chart-humidity', ['Humidity'], { y: { min: 0, max: 100 } });
    charts.pressure = makeChart('chart-pressure', ['Pressure'], {});
    charts.wind = makeChart('chart-wind', ['Wind', 'Gust'], { y: { min: 0 } });
    charts.rain = makeChart('chart-rain', ['Rain'], { y: { min: 0, max: 1 } });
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

  let drawing = false;
  async function draw() {
    if (drawing || !window.Chart) return;
    drawing = true;
    try {
      const [seconds, step] = ranges[range];
      const to = new Date();
      const from = new Date(to.getTime() - seconds * 1000);
      const rows = await rowsOf(from, to, step);
      const times = rows.map((r) => Date.parse(r.time));
      for (const [name, cols] of Object.entries(columns)) {
        const c = charts[name];
        if (!c) continue;
        cols.forEach((col, i) => {
          c.data.datasets[i].data = rows.map((r, k) => ({ x: times[k], y: r[col] }));
        });
        c.options.scales.x.min = from.getTime();
        c.options.scales.x.max = to.getTime();
        c.update('none');
      }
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
    note();
    listen();
    setupRanges();
    setupCharts();
    today();
    draw();
    setInterval(() => { today(); draw(); }, 60000);
  });
})();
)js";

}  // namespace

const std::vector<WebAsset>& webAssets() {
    static const std::vector<WebAsset> assets = {
        {"/", "text/html; charset=utf-8", PageHtml},
        {"/style.css", "text/css; charset=utf-8", StyleCss},
        {"/app.js", "text/javascript; charset=utf-8", AppJs},
    };
    return assets;
}

}  // namespace nimbrel
