// The page: the station's name and place, the current readings with the main window's names
// and texts, how old they are, a compass with the day's winds, the day's, month's and year's
// lowest and highest readings, and charts of the last day, week, month and year. The script
// writes every text with textContent (never as markup), takes nothing from another origin and
// keeps only the units chosen, in the browser's local storage.
#include "service/web_page.h"

#include "service/archive_records.h"
#include "service/web_guard.h"
#include "service/web_server.h"
#include "station/channels.h"

#include <fstream>
#include <iterator>

namespace nimbrel {

const char* const PageHtml = R"html(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta name="referrer" content="no-referrer">
<meta name="color-scheme" content="light dark">
<meta name="description" content="The readings of the weather station, live, with the day's, month's and year's lowest and highest.">
<title>{{TITLE}}</title>
<link rel="icon" href="/favicon.svg?v={{ICON}}" type="image/svg+xml">
<link rel="stylesheet" href="/style.css?v={{STYLE}}">
<script src="/lib/chart.min.js?v={{CHART}}" defer></script>
<script src="/app.js?v={{APP}}" defer></script>
<script src="/derived.js?v={{DERIVED}}" defer></script>
</head>
<body>
<header>
  <div class="name">
    <h1 id="station">{{NAME}}</h1>
    {{PLACE}}
  </div>
  <div class="when">
    <p id="time" aria-live="off">No poll yet</p>
    <p id="age" class="age" aria-live="off"></p>
  </div>
  <div class="units" role="group" aria-label="Units">
    <button type="button" data-units="metric" aria-pressed="true">Metric</button>
    <button type="button" data-units="imperial" aria-pressed="false">Imperial</button>
  </div>
</header>
<main>
  <div id="alarm-banner" class="alarm-banner" role="alert" hidden></div>
  <section aria-labelledby="now-title" class="now">
    <div class="now-head"><h2 id="now-title">Now</h2>
    <p id="note" role="status" aria-live="polite" class="note">Waiting for the first poll of the unit.</p></div>
    <div class="now-grid">
    <dl class="readings">
      <div><dt>Humidity</dt><dd><span id="HumidQty" class="primary">&ndash;</span></dd></div>
      <div><dt>Soil</dt><dd><span id="SoilQty" class="primary">&ndash;</span></dd></div>
      <div><dt>Light</dt><dd><span id="LightQty" class="primary">&ndash;</span></dd></div>
      <div><dt>Water</dt><dd><span id="WaterQty" class="primary">&ndash;</span></dd></div>
      <div><dt>Temperature</dt><dd><span class="m primary" id="TempQtyC0">&ndash;</span> <span class="i" id="TempQtyF0">&ndash;</span></dd></div>
      <div><dt>Pressure</dt><dd><span id="TendencyArrow" class="arrow"></span><span class="m primary" id="BaromQty">&ndash;</span> <span class="i" id="BaromInHg">&ndash;</span></dd></div>
      <div><dt>Wind</dt><dd><span class="m primary"><span id="WindQtyK0">&ndash;</span> <abbr title="kilometres per hour">km/h</abbr></span> <span class="i"><span id="WindQtyM0">&ndash;</span> <abbr title="miles per hour">mph</abbr></span></dd></div>
      <div><dt>Direction</dt><dd><span class="primary"><span id="Degrees">&ndash;</span>&deg; <span id="Compass"></span></span></dd></div>
      <div><dt>Beaufort force</dt><dd><span id="ForceW" class="primary">&ndash;</span></dd></div>
      <div><dt>Chill</dt><dd><span class="m primary" id="TempQtyC1">&ndash;</span> <span class="i" id="TempQtyF1">&ndash;</span></dd></div>
      <div><dt>Rain</dt><dd><span id="Rain" class="primary">&ndash;</span></dd></div>
      {{DERIVEDCARDS}}
    </dl>
    <figure class="rose">
      <figcaption>Wind today <span class="small">(the share of the day from each direction)</span></figcaption>
      <svg id="rose" viewBox="-110 -110 220 220" role="img" aria-label="Compass: the wind's direction now and the day's winds">
        <circle r="100" class="rim"></circle><circle r="66" class="ring"></circle><circle r="33" class="ring"></circle>
        <g id="rose-petals"></g>
        <text x="0" y="-86" class="cardinal">N</text><text x="88" y="5" class="cardinal">E</text>
        <text x="0" y="96" class="cardinal">S</text><text x="-88" y="5" class="cardinal">W</text>
        <g id="rose-needle" class="needle"><path d="M0,-78 L7,-8 L0,-14 L-7,-8 Z"></path></g>
      </svg>
    </figure>
    </div>
  </section>
  <section aria-labelledby="today-title">
    <h2 id="today-title">Today</h2>
    <table id="today" class="summary">
      <caption id="today-caption">The day's lowest and highest readings</caption>
      <thead><tr><th scope="col">Reading</th><th scope="col">Lowest</th><th scope="col">Highest</th></tr></thead>
      <tbody>{{TODAYROWS}}</tbody>
    </table>
  </section>
  <section aria-labelledby="charts-title">
    <h2 id="charts-title">History</h2>
    {{HISTORYNOTE}}
    <div class="ranges" role="group" aria-label="Period of the charts">
      <button type="button" data-range="day" aria-pressed="true">Day</button>
      <button type="button" data-range="week" aria-pressed="false">Week</button>
      <button type="button" data-range="month" aria-pressed="false">Month</button>
      <button type="button" data-range="year" aria-pressed="false">Year</button>
    </div>
    <div class="charts">
      <figure><figcaption>Temperature and chill (<span class="unit-temperature">&deg;C</span>)</figcaption><div class="plot"><canvas id="chart-temperature" role="img" aria-label="Chart of temperature and wind chill">Temperature and chill</canvas></div></figure>
      <figure><figcaption>Humidity (%)</figcaption><div class="plot"><canvas id="chart-humidity" role="img" aria-label="Chart of humidity in percent">Humidity</canvas></div></figure>
      <figure><figcaption>Pressure (<span class="unit-pressure">mB</span>)</figcaption><div class="plot"><canvas id="chart-pressure" role="img" aria-label="Chart of pressure">Pressure</canvas></div></figure>
      <figure><figcaption>Wind and gust (<span class="unit-wind">km/h</span>)</figcaption><div class="plot"><canvas id="chart-wind" role="img" aria-label="Chart of wind speed and gusts">Wind and gust</canvas></div></figure>
      <figure><figcaption>Rain (share of the time)</figcaption><div class="plot"><canvas id="chart-rain" role="img" aria-label="Chart of the share of time with rain">Rain</canvas></div></figure>
    </div>
  </section>
  <section aria-labelledby="month-title">
    <h2 id="month-title">This month <span id="month-period" class="small"></span></h2>
    <table id="month" class="summary records">
      <caption>The month's lowest, highest and mean readings</caption>
      <thead><tr><th scope="col">Reading</th><th scope="col">Lowest</th><th scope="col">Highest</th><th scope="col">Mean</th></tr></thead>
      <tbody>{{RECORDROWS}}</tbody>
    </table>
  </section>
  <section aria-labelledby="year-title">
    <h2 id="year-title">This year <span id="year-period" class="small"></span></h2>
    <table id="year" class="summary records">
      <caption>The year's lowest, highest and mean readings</caption>
      <thead><tr><th scope="col">Reading</th><th scope="col">Lowest</th><th scope="col">Highest</th><th scope="col">Mean</th></tr></thead>
      <tbody>{{RECORDROWS}}</tbody>
    </table>
  </section>
  <section id="records-section" aria-labelledby="records-title" hidden>
    <h2 id="records-title">Records</h2>
    <table id="records" class="summary records">
      <caption>The highest and lowest readings of each period, from the archive</caption>
      <thead><tr><th scope="col">Reading</th><th scope="col">Today</th><th scope="col">Yesterday</th><th scope="col">This month</th><th scope="col">This year</th><th scope="col">All time</th></tr></thead>
      <tbody>{{RECORDSROWS}}</tbody>
    </table>
  </section>
  <section id="reports-section" aria-labelledby="reports-title" hidden>
    <h2 id="reports-title">Climate summaries</h2>
    <ul id="reports" class="reports"></ul>
  </section>
</main>
<footer><p>Read-only. <a href="/api/current">Current JSON</a> &middot; <a href="/metrics">Metrics</a></p></footer>
</body>
</html>
)html";

const char* const StyleCss =
    R"css(:root { color-scheme: light dark; --ink: #1b1f24; --muted: #4a5560; --line: #d5dbe1;
  --page: #fff; --card: #f4f6f8; --accent: #0b5cad; --on-accent: #fff; --warn-bg: #fff4d6;
  --warn: #6b4a00; --head: #0b3d6b; --head-ink: #fff; --head-muted: #dbe7f3; --petal: #2471a3;
  --needle: #c0392b; }
@media (prefers-color-scheme: dark) {
  :root { --ink: #e6e9ec; --muted: #a9b4bf; --line: #3a434c; --page: #15191d; --card: #1f252b;
    --accent: #7fb6ef; --on-accent: #0d1a26; --warn-bg: #3d3114; --warn: #f3d58a; --head: #0d2238;
    --head-ink: #f0f4f8; --head-muted: #b9cde2; --petal: #5fa8e0; --needle: #ff7a66; } }
* { box-sizing: border-box; }
body { margin: 0; font-family: system-ui, sans-serif; color: var(--ink); background: var(--page);
  line-height: 1.4; }
header { padding: 0.7rem 1rem; background: var(--head); color: var(--head-ink); display: flex;
  flex-wrap: wrap; gap: 0.4rem 1.2rem; align-items: center; }
header .name { flex: 1 1 14rem; }
header h1 { margin: 0; font-size: 1.3rem; }
header p { margin: 0.1rem 0 0; font-size: 0.9rem; color: var(--head-muted); min-height: 1.26rem; }
header .when { flex: 0 1 16rem; font-variant-numeric: tabular-nums; }
.age.warn { color: var(--head-ink); background: #a33a1a; border-radius: 0.25rem; padding: 0 0.35rem;
  display: inline-block; }
.units { display: flex; gap: 0.3rem; }
.units button, .ranges button { font: inherit; padding: 0.35rem 0.9rem; border: 1px solid var(--accent);
  background: var(--page); color: var(--accent); border-radius: 0.3rem; cursor: pointer;
  min-height: 2.5rem; }
.units button { border-color: var(--head-muted); background: transparent; color: var(--head-ink); }
.units button[aria-pressed="true"] { background: var(--head-ink); color: var(--head); }
.ranges button[aria-pressed="true"] { background: var(--accent); color: var(--on-accent); }
main { padding: 0 1rem 1rem; max-width: 72rem; margin: 0 auto; }
h2 { font-size: 1.1rem; margin: 1.2rem 0 0.5rem; }
.small { font-size: 0.85rem; font-weight: normal; color: var(--muted); }
.note { margin: 0.8rem 0 0; padding: 0.5rem 0.7rem; border-radius: 0.3rem; background: var(--warn-bg);
  color: var(--warn); }
.now-head { display: flex; flex-wrap: wrap; align-items: center; gap: 0 1rem; min-height: 3.2rem; }
.now-head h2 { margin: 0.6rem 0; }
.now-head .note { margin: 0.4rem 0; flex: 1 1 16rem; padding: 0.3rem 0.6rem; }
.note.ok { visibility: hidden; }
#history-note.ok { display: none; }
.now-grid { display: grid; grid-template-columns: 1fr 15rem; gap: 0.8rem; align-items: start; }
.readings { display: grid; grid-template-columns: repeat(auto-fill, minmax(9.5rem, 1fr));
  gap: 0.5rem; margin: 0; }
.readings div { background: var(--card); border: 1px solid var(--line); border-radius: 0.4rem;
  padding: 0.45rem 0.6rem; min-height: 5.4rem; }
.readings dt { font-size: 0.8rem; color: var(--muted); }
.readings dd { margin: 0; font-variant-numeric: tabular-nums; display: flex; flex-wrap: wrap;
  align-items: baseline; gap: 0 0.4rem; font-size: 0.95rem; color: var(--muted); }
.readings dd .primary { font-size: 1.35rem; color: var(--ink); order: 0; }
.readings dd .i, .readings dd .m { order: 1; }
.readings dd .primary.i, .readings dd .primary.m { order: 0; }
abbr { text-decoration: none; font-size: 0.9rem; }
.rose { margin: 0; border: 1px solid var(--line); border-radius: 0.4rem; padding: 0.5rem;
  background: var(--card); }
.rose svg { display: block; width: 100%; height: auto; aspect-ratio: 1; }
.rose .rim { fill: none; stroke: var(--muted); stroke-width: 1.5; }
.rose .ring { fill: none; stroke: var(--line); stroke-width: 1; }
.rose .cardinal { fill: var(--muted); font-size: 13px; text-anchor: middle; }
.rose .petal { fill: var(--petal); fill-opacity: 0.55; stroke: var(--petal); stroke-width: 0.8; }
.rose .needle { fill: var(--needle); }
.rose .needle.none { visibility: hidden; }
.summary { border-collapse: collapse; font-variant-numeric: tabular-nums; width: 100%;
  max-width: 40rem; table-layout: fixed; }
.summary thead th:first-child { width: 28%; }
.summary caption { text-align: left; color: var(--muted); font-size: 0.85rem; padding-bottom: 0.3rem; }
.summary th, .summary td { text-align: left; padding: 0.25rem 0.5rem; border-bottom: 1px solid var(--line);
  height: 2rem; }
.summary td .when { color: var(--muted); font-size: 0.85rem; }
.records { max-width: 52rem; }
.ranges { display: flex; gap: 0.4rem; margin: 0.6rem 0; }
.charts { display: grid; grid-template-columns: repeat(auto-fill, minmax(20rem, 1fr)); gap: 0.8rem; }
.charts figure { margin: 0; border: 1px solid var(--line); border-radius: 0.4rem; padding: 0.5rem; }
figcaption { font-size: 0.9rem; color: var(--muted); margin-bottom: 0.3rem; }
.plot { position: relative; height: 13rem; }
.alarm-banner { margin: 0.8rem 0 0; padding: 0.6rem 0.8rem; border-radius: 0.3rem;
  background: #a33a1a; color: #fff; font-weight: bold; }
.arrow { font-size: 1.2rem; color: var(--accent); order: 0; }
.records td { font-size: 0.85rem; }
.reports { padding-left: 1.2rem; }
.reports li { margin: 0.2rem 0; }
.reports a { color: var(--accent); margin-right: 0.6rem; }
footer { padding: 0.5rem 1rem 1rem; color: var(--muted); font-size: 0.85rem; text-align: center; }
footer a { color: var(--accent); }
@media (max-width: 40rem) { .now-grid { grid-template-columns: 1fr; }
  .rose { max-width: 18rem; margin: 0 auto; width: 100%; } }
@media (max-width: 30rem) { .readings { grid-template-columns: repeat(2, 1fr); }
  .charts { grid-template-columns: 1fr; } .plot { height: 11rem; }
  .summary th, .summary td { padding: 0.25rem 0.3rem; }
  .summary td { height: 3.2rem; } .summary td .when { display: block; }
  .summary thead th:first-child { width: 33%; } .summary th[scope="row"] { font-size: 0.9rem; } }
)css";

const char* const MemoryHistoryNote =
    "Without an archive the charts show the polls since the station started, kept in memory (at "
    "most the last 7 days).";

const char* const IconSvg =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 32 32"><circle cx="12" cy="12" r="7" fill="#f2b705"/><path d="M9 26h16a5 5 0 0 0 0-10 7 7 0 0 0-13 2 4 4 0 0 0-3 8z" fill="#6f8fb3"/></svg>
)svg";

namespace {

void replaceAll(std::string& s, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
        s.replace(at, from.size(), to);
}

// The rows the script fills, there from the start so nothing moves when they come.
const char* const SummaryRows[][2] = {
    {"temperature_c", "Temperature"}, {"chill_c", "Chill"}, {"humidity_pct", "Humidity"},
    {"pressure_mb", "Pressure"},      {"wind_kph", "Wind"}, {"wind_gust_kph", "Gust"},
};

std::string rows(int cells) {
    std::string out;
    for (const auto& r : SummaryRows) {
        out += std::string("<tr data-reading=\"") + r[0] + "\"><th scope=\"row\">" + r[1] + "</th>";
        for (int i = 0; i < cells; ++i)
            out += "<td>&ndash;</td>";
        out += "</tr>";
    }
    return out;
}

// A card for each derived reading, in the table's order: the script fills it from the state.
std::string derivedCards() {
    std::string out;
    for (const Channel& c : Channels) {
        if (!c.derive) continue;
        out += "<div><dt>" + htmlEscaped(c.label) + "</dt><dd><span id=\"d-" + std::string(c.name) +
               "\" class=\"primary derived\" data-unit=\"" + htmlEscaped(c.unit) +
               "\" data-decimals=\"" + std::to_string(c.decimals) + "\">&ndash;</span></dd></div>";
    }
    return out;
}

// A row for each reading with records, with its table unit: the script fills the periods.
std::string recordRows() {
    std::string out;
    for (std::string_view reading : RecordReadings) {
        const auto id = channelByName(reading);
        if (!id) continue;
        const Channel& c = Channels[*id];
        out += "<tr data-reading=\"" + std::string(c.name) + "\" data-unit=\"" +
               htmlEscaped(c.unit) + "\" data-decimals=\"" + std::to_string(c.decimals) +
               "\"><th scope=\"row\">" + htmlEscaped(c.label) + "</th>";
        for (int i = 0; i < 5; ++i)
            out += "<td>&ndash;</td>";
        out += "</tr>";
    }
    return out;
}

StaticFile file(std::string path, std::string type, std::string body, bool lasting) {
    StaticFile f{std::move(path), std::move(type), std::move(body), {}, {}, lasting};
    f.tag = entityTag(f.body);
    if (f.body.size() >= 512) f.gzipped = gzipped(f.body);
    return f;
}

std::string tagText(const StaticFile& f) {
    return f.tag.substr(1, 8);  // a short part of the tag, enough to tell versions apart
}

}  // namespace

std::string htmlEscaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::vector<StaticFile> staticFiles(const WebOptions& o, bool memoryHistory,
                                    const std::string& basePath) {
    // The scripts name every address as a quoted literal that starts with '/', the page as an
    // attribute's value that does.
    auto based = [&](std::string text, const std::string& lead) {
        if (!basePath.empty()) replaceAll(text, lead + "/", lead + basePath + "/");
        return text;
    };
    std::vector<StaticFile> files;
    files.push_back(file("/style.css", "text/css; charset=utf-8", StyleCss, true));
    files.push_back(file("/app.js", "text/javascript; charset=utf-8", based(AppJs, "'"), true));
    files.push_back(file("/favicon.svg", "image/svg+xml", IconSvg, true));
    // Asked for by browsers and programs that never read the page: the same picture.
    files.push_back(file("/favicon.ico", "image/svg+xml", IconSvg, false));
    files.push_back(
        file("/derived.js", "text/javascript; charset=utf-8", based(DerivedJs, "'"), true));
    std::string chart;
    {
        std::ifstream in(o.chartJs, std::ios::binary);
        if (in) chart.assign(std::istreambuf_iterator<char>(in), {});
    }
    if (!chart.empty())
        files.push_back(file(ChartJsPath, "text/javascript; charset=utf-8", chart, true));
    std::string page = PageHtml;
    const std::string name = o.stationName.empty() ? "Nimbrel weather station" : o.stationName;
    replaceAll(page, "{{TITLE}}", htmlEscaped(name));
    replaceAll(page, "{{NAME}}", htmlEscaped(name));
    replaceAll(page, "{{PLACE}}",
               o.stationLocation.empty()
                   ? std::string()
                   : "<p id=\"place\">" + htmlEscaped(o.stationLocation) + "</p>");
    replaceAll(page, "{{STYLE}}", tagText(files[0]));
    replaceAll(page, "{{APP}}", tagText(files[1]));
    replaceAll(page, "{{ICON}}", tagText(files[2]));
    replaceAll(page, "{{DERIVED}}", tagText(files[4]));
    replaceAll(page, "{{DERIVEDCARDS}}", derivedCards());
    replaceAll(page, "{{RECORDSROWS}}", recordRows());
    replaceAll(page, "{{CHART}}", chart.empty() ? "none" : tagText(files.back()));
    replaceAll(page, "{{TODAYROWS}}", rows(2));
    // Known before the page is sent: the note stands in it from the start.
    replaceAll(page, "{{HISTORYNOTE}}",
               memoryHistory ? std::string("<p id=\"history-note\" class=\"note\">") +
                                   MemoryHistoryNote + "</p>"
                             : "<p id=\"history-note\" class=\"note ok\"></p>");
    replaceAll(page, "{{RECORDROWS}}", rows(3));
    page = based(std::move(page), "=\"");
    files.insert(files.begin(), file("/", "text/html; charset=utf-8", page, false));
    return files;
}

}  // namespace nimbrel
