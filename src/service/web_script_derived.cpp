// The page's second script: the derived readings' cards (dew point, feels like, the pressure's
// tendency with its arrow by the pressure, the day's wind run and rain), the banner while an
// alarm is on, the archive's records and the links to its monthly and yearly summaries. Each
// number in the form of its unit, in the units chosen; every text set with textContent.
#include "service/web_page.h"

namespace nimbrel {

const char* const DerivedJs = R"js('use strict';
(function () {
  const $ = (id) => document.getElementById(id);
  const imperial = () => document.documentElement.dataset.units === 'imperial';
  let last = null;

  // A value of a channel in the form of its unit ("9.3C", "1.2mB", "4.5 km", "12 min").
  function form(unit, decimals, v, signed) {
    if (v === null || v === undefined || Number.isNaN(v)) return '–';
    const d = decimals < 0 ? 1 : decimals;
    const sign = (x, text) => (signed && x > 0 ? '+' : '') + text;
    if (unit === '°C') return imperial() ? (v * 9 / 5 + 32).toFixed(1) + 'F' : v.toFixed(1) + 'C';
    if (unit === 'mB') return imperial() ? sign(v, (v * 0.0295300).toFixed(signed ? 3 : 2) + 'inHg')
      : sign(v, v.toFixed(d) + 'mB');
    if (unit === 'km/h') return imperial() ? (v * 0.621371).toFixed(1) + ' mph' : v.toFixed(1) + ' km/h';
    if (unit === 'km') return imperial() ? (v * 0.621371).toFixed(1) + ' mi' : v.toFixed(1) + ' km';
    if (unit === 'min') return Math.round(v) + ' min';
    if (unit === '%') return Math.round(v) + '%';
    return v.toFixed(d);
  }

  function arrowOf(word) {
    if (!word) return '';
    if (word.startsWith('rising')) return '↑';
    if (word.startsWith('falling')) return '↓';
    return '→';
  }

  function showDerived(state) {
    if (!state) return;
    last = state;
    for (const e of document.querySelectorAll('.derived')) {
      const name = e.id.substring(2);
      if (!(name in state)) continue;
      const v = state[name];
      const text = typeof v === 'string' ? v
        : form(e.dataset.unit, Number(e.dataset.decimals), v, name === 'pressure_tendency_mb');
      if (e.textContent !== text) e.textContent = text;
    }
    const word = typeof state.pressure_tendency === 'string' ? state.pressure_tendency : '';
    const a = $('TendencyArrow');
    if (a.textContent !== arrowOf(word)) a.textContent = arrowOf(word);
    a.title = word ? 'Pressure ' + word + ' over three hours' : '';
    if (word) a.setAttribute('aria-label', a.title); else a.removeAttribute('aria-label');
  }

  const json = (url) => fetch(url, { cache: 'no-store' }).then((r) => r.ok ? r.json() : Promise.reject(r.status));

  // --- the alarms -----------------------------------------------------------------------------
  let alarmsRun = true;
  function alarms() {
    if (!alarmsRun) return;
    json('/api/alarms').then((a) => {
      const on = (a.alarms || []).filter((x) => x.state === 'on');
      const b = $('alarm-banner');
      const text = on.length ? 'Alarm: ' + on.map((x) => x.name + ' (' + x.rule + ', since ' +
        String(x.since).substring(0, 19).replace('T', ' ') + ')').join('; ') : '';
      if (b.textContent !== text) b.textContent = text;
      b.hidden = !on.length;
      document.body.dataset.alarms = String(a.active || 0);
    }).catch((status) => { if (status === 404) alarmsRun = false; });
  }

  // --- the records and the summaries -------------------------------------------------------
  const periods = ['today', 'yesterday', 'this_month', 'this_year', 'all_time'];
  let records = null;
  const when = (t) => t ? String(t).substring(0, 16).replace('T', ' ') : '';
  function fillRecords() {
    if (!records) return;
    for (const tr of document.querySelectorAll('#records tbody tr')) {
      const key = tr.dataset.reading;
      // A reading the archive keeps no records of (it does not store it) has no row.
      tr.hidden = !(records.readings || []).includes(key);
      const tds = tr.querySelectorAll('td');
      periods.forEach((p, k) => {
        const r = ((records.periods || {})[p] || {})[key];
        const td = tds[k];
        td.replaceChildren();
        if (!r || r.highest === null) { td.textContent = '–'; return; }
        for (const [arrow, v, t] of [['↑ ', r.highest, r.highest_time], ['↓ ', r.lowest, r.lowest_time]]) {
          const line = document.createElement('div');
          line.textContent = arrow + form(tr.dataset.unit, Number(tr.dataset.decimals), v, false);
          line.title = when(t);
          td.appendChild(line);
        }
      });
    }
    $('records-section').hidden = false;
    document.body.dataset.records = 'shown';
  }
  function loadRecords() {
    json('/api/records').then((r) => { records = r; fillRecords(); }).catch(() => {});
  }
  function loadReports() {
    json('/api/reports').then((r) => {
      const years = {};
      for (const m of r.months || []) (years[m.substring(0, 4)] = years[m.substring(0, 4)] || []).push(m);
      const items = Object.keys(years).sort().reverse().map((y) => {
        const li = document.createElement('li');
        const year = document.createElement('a');
        year.href = '/reports/' + y + '.txt';
        year.textContent = y;
        li.appendChild(year);
        for (const m of years[y]) {
          const a = document.createElement('a');
          a.href = '/reports/' + m + '.txt';
          a.textContent = m;
          li.appendChild(a);
        }
        return li;
      });
      $('reports').replaceChildren(...items);
      $('reports-section').hidden = items.length === 0;
    }).catch(() => {});
  }

  document.addEventListener('nimbrel-state', (e) => showDerived(e.detail));
  window.addEventListener('DOMContentLoaded', () => {
    // The units switch: the derived readings and the records in the new units.
    new MutationObserver(() => { showDerived(last); fillRecords(); })
      .observe(document.documentElement, { attributes: true, attributeFilter: ['data-units'] });
    alarms();
    loadRecords();
    loadReports();
    setInterval(alarms, 5000);
    setInterval(() => { loadRecords(); loadReports(); }, 300000);
  });
})();
)js";

}  // namespace nimbrel
