#!/usr/bin/env python3
"""wiretally-stats --html in a real browser: headless Chromium driven by chromedriver.

The page loads with no console message and no request; the figures read back from the rendered page are
those of --format json; a phone's 390 px never scroll sideways; light and dark at 1280 px and 390 px are
screenshot (into --shots); every text keeps 4.5:1 contrast in both schemes; with scripts off the same
figures are there; the file parses as HTML5 without an error, whatever bytes the interface names hold.

  html_page_test.py --stats BUILD/stats/wiretally-stats [--shots DIR]

Exits 77 (skipped) only where no browser can be had, and never when CI=true.
"""
import argparse
import base64
import json
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time

SKIP = 77
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL: " + what, flush=True)
    return condition


def skip_or_fail(why):
    if os.environ.get("CI") == "true":
        print("FAIL (CI=true, no skipping): " + why)
        sys.exit(1)
    print("SKIP: " + why)
    sys.exit(SKIP)


try:
    import html5lib
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
except ImportError as error:  # Debian's python3-selenium and python3-html5lib (scripts/deps.sh test)
    skip_or_fail("python3-selenium or python3-html5lib is missing: %s" % error)

# -- the log ------------------------------------------------------------------------------------------

HEADER = "timestamp,interface,rx_bytes,tx_bytes\n"
ZONE = "Europe/Berlin"  # a zone with daylight saving, so a year of days has a 23- and a 25-hour one


def made_up_log(now, names, days=400, step=600):
    """A sample every half hour over `days`, up to a minute ago: busy evenings, quiet weekends, one reboot."""
    start = now - days * 86400
    start -= start % step
    counters = {name: [0, 0] for name in names}
    rates = {name: (2400000 * (i + 1) // (i * i + 1), 310000 // (i + 1)) for i, name in enumerate(names)}
    lines = [HEADER]
    t = start
    while t <= now - 60:
        day = (t - start) // 86400
        hour = t % 86400 // 3600
        load = (5 if 18 <= hour < 23 else 1) * (0.4 if day % 7 >= 5 else 1) * (1 + 0.5 * math.sin(day * 1.7))
        if day == days - 20 and hour == 12 and t % 3600 == 0:
            counters = {name: [0, 0] for name in names}  # a reboot
        for name in names:
            rx, tx = rates[name]
            if name == "lo":
                rx, tx, load_here = 4000, 4000, 1
            else:
                load_here = load
            counters[name][0] += int(load_here * rx)
            counters[name][1] += int(load_here * tx)
            lines.append("%d,%s,%d,%d\n" % (t, name, counters[name][0], counters[name][1]))
        t += step
    return "".join(lines)


# -- the programs -------------------------------------------------------------------------------------

def stats_env(home):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home, "TZ": ZONE, "LC_ALL": "C"}
    return env


def run_stats(stats, args, home, host=None):
    """wiretally-stats with args; as root with a host name of its own for the page (a private UTS namespace)."""
    command = [stats] + args
    if host and os.geteuid() == 0 and shutil.which("unshare"):
        command = ["unshare", "--uts", "sh", "-c", 'hostname "$0" && exec "$@"', host] + command
    run = subprocess.run(command, env=stats_env(home), cwd=home, capture_output=True, timeout=120)
    if run.returncode != 0:
        raise SystemExit("wiretally-stats %s: status %d: %s" % (args, run.returncode, run.stderr.decode(errors="replace")))
    return run.stdout


def page_and_json(stats, log, home, page, extra, host):
    """The page and the JSON of its periods, taken within the same second (the cap's rate counts seconds).
    The log is named relative to home, where the programs run, as the page then shows it."""
    for _ in range(10):
        run_stats(stats, ["--file", log, "--html", page] + extra, home, host)
        figures = {
            "days": json.loads(run_stats(stats, ["--file", log, "--days", "30", "--format", "json"] + extra, home, host)),
            "months": json.loads(run_stats(stats, ["--file", log, "--months", "12", "--format", "json"] + extra, home, host)),
        }
        with open(page, encoding="utf-8") as f:
            made = re.search(r'<time datetime="([^"]+)"', f.read()).group(1)
        if made == figures["days"]["generated"] == figures["months"]["generated"]:
            return figures
    raise SystemExit("the page and the JSON were never taken within one second")


# -- the browser --------------------------------------------------------------------------------------

def find_browser():
    chromium = os.environ.get("WIRETALLY_CHROMIUM") or shutil.which("chromium") or shutil.which("chromium-browser")
    driver = os.environ.get("WIRETALLY_CHROMEDRIVER") or shutil.which("chromedriver")
    if not chromium or not driver:
        skip_or_fail("no chromium and chromedriver on PATH (Debian's chromium and chromium-driver)")
    return chromium, driver


def start_browser(chromium, driver, profile, scripts=True):
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile):
        options.add_argument(flag)
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium will not start as root without it
    if not scripts:
        options.add_experimental_option("prefs", {"profile.managed_default_content_settings.javascript": 2})
    options.set_capability("goog:loggingPrefs", {"browser": "ALL", "performance": "ALL"})
    return webdriver.Chrome(service=Service(executable_path=driver), options=options)


def viewport(browser, width, height=900, scheme="light"):
    browser.execute_cdp_cmd("Emulation.setEmulatedMedia", {"features": [{"name": "prefers-color-scheme", "value": scheme}]})
    browser.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                            {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": width < 600})


def screenshot(browser, width, scheme, path):
    """The whole page at that width, as a PNG file."""
    viewport(browser, width, 900, scheme)
    height = browser.execute_script("return document.documentElement.scrollHeight")
    viewport(browser, width, height, scheme)
    png = base64.b64decode(browser.execute_cdp_cmd("Page.captureScreenshot", {"format": "png"})["data"])
    with open(path, "wb") as f:
        f.write(png)
    check(png[:8] == b"\x89PNG\r\n\x1a\n", path + " is a PNG")
    shot_width, shot_height = struct.unpack(">II", png[16:24])
    check(shot_width == width and shot_height == height, "%s is %dx%d, not %dx%d" % (path, shot_width, shot_height, width, height))
    viewport(browser, width, 900, scheme)


# -- figures read back from the page ------------------------------------------------------------------

def exact(cell):
    """The exact figure in a cell's title: "1,536,000 bytes" or "12.500 bytes per second"."""
    title = cell.get_attribute("title") or ""
    match = re.fullmatch(r"([0-9,.]+) bytes( per second)?", title)
    check(match is not None, "a cell's title holds its exact figure: %r" % title)
    return match.group(1).replace(",", "") if match else None


UNITS = {"B": 0, "KiB": 1, "MiB": 2, "GiB": 3, "TiB": 4, "KB": 1, "MB": 2, "GB": 3, "TB": 4}


def shown_bytes_agree(text, exact_text, what):
    """The text people read is the exact figure in 1024-step units, to its two decimals, or with --bytes
    the figure itself."""
    if text.isdigit():
        check(text == str(exact_text), "%s: %r shows %s" % (what, text, exact_text))
        return
    match = re.fullmatch(r"([0-9.]+) ([A-Za-z]+)(/s)?", text)
    if not check(match is not None and match.group(2) in UNITS, "%s: %r is a figure with a unit" % (what, text)):
        return
    value = float(exact_text) / 1024 ** UNITS[match.group(2)]
    check(abs(value - float(match.group(1))) <= 0.005 + 1e-9, "%s: %r shows %s" % (what, text, exact_text))


def table_rows(browser, table_id, part="tbody"):
    rows = []
    for row in browser.find_elements(By.CSS_SELECTOR, "#%s %s tr" % (table_id, part)):
        heading = row.find_element(By.TAG_NAME, "th").get_attribute("textContent")
        rows.append((heading, row.find_elements(By.TAG_NAME, "td")))
    return rows


def check_period_table(browser, table_id, document):
    """Each row and the total: label, received, sent, samples, resets and peaks as --format json has them."""
    rows = table_rows(browser, table_id)
    check(len(rows) == len(document["rows"]), "%s: %d rows, JSON %d" % (table_id, len(rows), len(document["rows"])))
    expected = [(row["label"], row["combined"]) for row in document["rows"]]
    got = rows + table_rows(browser, table_id, "tfoot")
    expected.append(("Total", document["total"]["combined"]))
    for (heading, cells), (label, combined) in zip(got, expected):
        what = "%s %s" % (table_id, label)
        check(re.sub(r" so far$", "", heading) == label, "%s: the row is headed %r" % (what, heading))
        if not check(len(cells) == 6, "%s: six figures" % what):
            continue
        for cell, field in zip(cells[:2], ("rx_bytes", "tx_bytes")):
            check(exact(cell) == str(combined[field]), "%s %s: %s, JSON %s" % (what, field, exact(cell), combined[field]))
            shown_bytes_agree(cell.text, combined[field], "%s %s" % (what, field))
        check(cells[2].text == str(combined["samples"]), "%s samples" % what)
        check(cells[3].text == str(combined["resets"]), "%s resets" % what)
        for cell, field in zip(cells[4:], ("peak_rx_bytes_per_second", "peak_tx_bytes_per_second")):
            check(exact(cell) == "%.3f" % combined[field], "%s %s: %s, JSON %s" % (what, field, exact(cell), combined[field]))


def check_figures(browser, figures, with_cap):
    days, months = figures["days"], figures["months"]
    check_period_table(browser, "days-table", days)
    check_period_table(browser, "months-table", months)

    # Each interface over both periods, loopback included.
    totals = {}
    for period, document in (("days", days), ("months", months)):
        for entry in document["total"]["interfaces"]:
            totals.setdefault(entry["name"], {})[period] = entry
    rows = table_rows(browser, "interfaces-table")
    check(sorted(h for h, _ in rows) == sorted(totals), "each interface once: %s" % [h for h, _ in rows])
    for heading, cells in rows:
        entry = totals.get(heading, {})
        for cell, (period, field) in zip(cells, [("days", "rx_bytes"), ("days", "tx_bytes"),
                                                 ("months", "rx_bytes"), ("months", "tx_bytes")]):
            want = entry.get(period, {}).get(field, 0)
            check(exact(cell) == str(want), "%s %s %s: %s, JSON %s" % (heading, period, field, exact(cell), want))

    # Today as `wiretally --today` shows it.
    rows = table_rows(browser, "today-table")
    reported = days["today_as_reported"]
    check([h for h, _ in rows] == [r["name"] for r in reported], "today's interfaces: %s" % [h for h, _ in rows])
    for (heading, cells), entry in zip(rows, reported):
        check(exact(cells[0]) == str(entry["rx_bytes"]) and exact(cells[1]) == str(entry["tx_bytes"]),
              "today %s: %s / %s, JSON %s / %s" % (heading, exact(cells[0]), exact(cells[1]), entry["rx_bytes"], entry["tx_bytes"]))

    # When the history begins: the log's first sample, to the minute in the log's zone.
    facts = {d.find_element(By.TAG_NAME, "dt").text: d.find_element(By.TAG_NAME, "dd").text
             for d in browser.find_elements(By.CSS_SELECTOR, ".facts > div")}
    check(facts.get("History from") == local_minute(days["recorded_from"]),
          "history from %s, JSON %s" % (facts.get("History from"), days["recorded_from"]))
    check(facts.get("Time zone", "").startswith(days["zone"]), "the zone: %s" % facts.get("Time zone"))
    check(facts.get("Settings") == "stats.conf", "the settings file read: %s" % facts.get("Settings"))

    # The billing month against the cap.
    tiles = {}
    for tile in browser.find_elements(By.CSS_SELECTOR, "#month .tiles > div"):
        figure = tile.find_elements(By.CSS_SELECTOR, "dd > span[title]")
        tiles[tile.find_element(By.TAG_NAME, "dt").text] = (exact(figure[0]) if figure else
                                                            tile.find_element(By.TAG_NAME, "dd").text.split("\n")[0])
    if not with_cap:
        check(not tiles, "no cap, no billing month against it")
        return
    cap = days["month_cap"]
    note = browser.find_element(By.CSS_SELECTOR, "#month p.note").text
    check("{:,} bytes".format(cap["cap_bytes"]) in note, "the cap in bytes: %r" % note)
    judged_note = [p.text for p in browser.find_elements(By.CSS_SELECTOR, "#month p.note") if "not judged" in p.text]
    check(bool(judged_note) == (not cap["projection_judged"] and not cap["cap_reached"]),
          "the projection is said to be judged as JSON says (%s): %s" % (cap["projection_judged"], judged_note))
    for term, field in (("Used", "used_bytes"), ("Left", "left_bytes"), ("Average a day", "average_bytes_per_day"),
                        ("Projected", "projected_bytes"), ("Days left", "days_left")):
        check(tiles.get(term) == str(cap[field]), "month %s: %s, JSON %s" % (term, tiles.get(term), cap[field]))


def local_minute(stamp):
    """A moment as the page writes it in the log's zone: "2027-01-03 10:00"."""
    os.environ["TZ"] = ZONE
    time.tzset()
    return time.strftime("%Y-%m-%d %H:%M", time.localtime(stamp))


# -- what people see ----------------------------------------------------------------------------------

COLOURS_JS = r"""
function rgba(text) {
  const m = text.match(/rgba?\(([^)]+)\)/);
  if (!m) return null;
  const p = m[1].split(',').map(Number);
  return [p[0], p[1], p[2], p.length > 3 ? p[3] : 1];
}
function ground(element) {
  for (let e = element; e; e = e.parentElement) {
    const c = rgba(getComputedStyle(e).backgroundColor);
    if (c && c[3] > 0) return c;
  }
  return rgba(getComputedStyle(document.documentElement).backgroundColor) || [255, 255, 255, 1];
}
const found = [];
for (const e of document.body.querySelectorAll('*')) {
  const own = Array.from(e.childNodes).some(n => n.nodeType === 3 && n.textContent.trim());
  if (!own || e.closest('title, desc, style')) continue;
  const style = getComputedStyle(e);
  if (style.display === 'none' || style.visibility === 'hidden') continue;
  if (e instanceof SVGElement) {
    // Text of a chart stands on the chart's paper, its first rectangle.
    const paper = e.ownerSVGElement.querySelector('rect');
    found.push([e.textContent.slice(0, 40), rgba(style.fill), rgba(getComputedStyle(paper).fill)]);
  } else {
    found.push([e.textContent.trim().slice(0, 40), rgba(style.color), ground(e)]);
  }
}
return found;
"""


def luminance(rgb):
    def channel(c):
        c /= 255
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    return 0.2126 * channel(rgb[0]) + 0.7152 * channel(rgb[1]) + 0.0722 * channel(rgb[2])


def contrast(fore, back):
    # A translucent colour is seen over what it stands on.
    fore = [fore[i] * fore[3] + back[i] * (1 - fore[3]) for i in range(3)]
    lighter, darker = sorted((luminance(fore), luminance(back)), reverse=True)
    return (lighter + 0.05) / (darker + 0.05)


def check_contrast(browser, scheme):
    texts = browser.execute_script(COLOURS_JS)
    check(len(texts) > 50, "%s: the page's texts were found (%d)" % (scheme, len(texts)))
    lowest = min((contrast(fore, back), text) for text, fore, back in texts if fore and back)
    check(lowest[0] >= 4.5, "%s: %r has a contrast of %.2f:1" % (scheme, lowest[1], lowest[0]))
    return lowest[0]


def check_load(browser, url):
    """No console message and no request but the page's own."""
    browser.get_log("browser")
    browser.get_log("performance")
    browser.get(url)
    messages = browser.get_log("browser")
    check(messages == [], "console: %s" % messages)
    requests = []
    for entry in browser.get_log("performance"):
        message = json.loads(entry["message"])["message"]
        if message["method"] == "Network.requestWillBeSent":
            requests.append(message["params"]["request"]["url"])
    check(requests == [url], "requests: %s" % requests)
    resources = browser.execute_script("return performance.getEntriesByType('resource').map(e => e.name)")
    check(resources == [], "resources the page loaded: %s" % resources)


def check_html5(path):
    with open(path, "rb") as f:
        data = f.read()
    parser = html5lib.HTMLParser(strict=True, namespaceHTMLElements=False)
    try:
        parser.parse(data)
    except html5lib.html5parser.ParseError as error:
        check(False, "%s does not parse as HTML5: %s" % (path, error))
        return
    check(data.decode("utf-8") is not None, "%s is UTF-8" % path)


def check_young_log(stats):
    """A log begun two hours ago: the projection runs from its first sample and is not judged yet."""
    work = tempfile.mkdtemp(prefix="wiretally-html-young-")
    try:
        now = int(time.time())
        with open(os.path.join(work, "traffic.csv"), "w") as f:
            f.write(HEADER + "".join("%d,eth0,%d,%d\n" % (t, (t - now) * 1000 + 10 ** 10, 0)
                                     for t in range(now - 7200, now, 300)))
        with open(os.path.join(work, "empty.conf"), "w") as f:
            f.write("")  # the machine's own settings left out
        run_stats(stats, ["--config", "empty.conf", "--file", "traffic.csv", "--cap", "500 GB", "--html", "index.html"], work)
        check_html5(os.path.join(work, "index.html"))
        with open(os.path.join(work, "index.html"), encoding="utf-8") as f:
            page = f.read()
        for words in ("500 GB (500,000,000,000 bytes)", "(the log's first sample)", "not judged yet"):
            check(words in page, "a young log's page says %r" % words)
    finally:
        shutil.rmtree(work, ignore_errors=True)


# -- the scenes ---------------------------------------------------------------------------------------

def main():
    arguments = argparse.ArgumentParser()
    arguments.add_argument("--stats", required=True)
    arguments.add_argument("--shots", help="where the screenshots go (default: a temporary folder)")
    args = arguments.parse_args()
    stats = os.path.abspath(args.stats)  # the programs run in the scratch folder
    chromium, driver = find_browser()

    work = tempfile.mkdtemp(prefix="wiretally-html-")
    shots = args.shots or os.path.join(work, "shots")
    os.makedirs(shots, exist_ok=True)
    try:
        now = int(time.time())
        log = "traffic.csv"
        with open(os.path.join(work, log), "w") as f:
            f.write(made_up_log(now, ["lo", "eth0", "wlan0", "wg0"]))
        page = os.path.join(work, "index.html")
        # The cap and the month start from a settings file, as a cron line would take them.
        with open(os.path.join(work, "stats.conf"), "w") as f:
            f.write("# the page's test\ncap = 40G\nmonth-start = 16\n")
        cap = ["--config", "stats.conf"]
        figures = page_and_json(stats, log, work, page, cap, "gateway")
        check_html5(page)
        url = "file://" + page

        browser = start_browser(chromium, driver, os.path.join(work, "profile"))
        try:
            viewport(browser, 1280)
            check_load(browser, url)
            check_figures(browser, figures, True)
            for scheme in ("light", "dark"):
                for width in (1280, 390):
                    viewport(browser, width, 900, scheme)
                    if width == 390:
                        scroll = browser.execute_script("return document.documentElement.scrollWidth")
                        check(scroll <= 390, "%s at 390 px: the page is %d px wide" % (scheme, scroll))
                    lowest = check_contrast(browser, "%s at %d px" % (scheme, width))
                    print("%s %d px: lowest text contrast %.2f:1" % (scheme, width, lowest))
                    screenshot(browser, width, scheme, os.path.join(shots, "stats-page-%s-%d.png" % (scheme, width)))
                background = browser.execute_script("return getComputedStyle(document.body).backgroundColor")
                light = luminance([int(v) for v in re.findall(r"\d+", background)[:3]]) > 0.5
                check(light == (scheme == "light"), "%s: the page's background is %s" % (scheme, background))
            # A printed page is black on white whatever the scheme, and puts its tables whole on paper.
            browser.execute_cdp_cmd("Emulation.setEmulatedMedia", {"media": "print", "features": [
                {"name": "prefers-color-scheme", "value": "dark"}]})
            ink = browser.execute_script("return getComputedStyle(document.body).color")
            check(ink == "rgb(0, 0, 0)", "printed text is black: %s" % ink)
            pdf = base64.b64decode(browser.execute_cdp_cmd("Page.printToPDF", {})["data"])
            check(pdf.startswith(b"%PDF"), "the page prints")
        finally:
            browser.quit()

        # Scripts off: the same figures, since the page has no script to need.
        browser = start_browser(chromium, driver, os.path.join(work, "profile-no-scripts"), scripts=False)
        try:
            browser.get("data:text/html,<title>x</title><script>document.title='scripts ran'</script>")
            check(browser.title == "x", "scripts are off (%r)" % browser.title)
            viewport(browser, 1280)
            check_load(browser, url)
            check_figures(browser, figures, True)
        finally:
            browser.quit()

        # Names with markup, a stray byte, a C1 control and a noncharacter; no cap, exact bytes, one left out.
        placeholders = {b"ODD1": "<b>&x\"'".encode(), b"ODD2": b"e\x80", b"ODD3": "c\u0085\ufdd0".encode(),
                        b"ODD4": b"xcluded"}
        data = made_up_log(now, ["eth0"] + [p.decode() for p in placeholders], days=40).encode()
        for placeholder, name in placeholders.items():
            data = data.replace(placeholder, name)
        with open(os.path.join(work, log), "wb") as f:
            f.write(data)
        with open(os.path.join(work, "empty.conf"), "w") as f:
            f.write("")  # the machine's own settings left out
        odd_figures = page_and_json(stats, log, work, page, ["--config", "empty.conf", "--bytes", "--exclude", "x*"], None)
        check_html5(page)
        browser = start_browser(chromium, driver, os.path.join(work, "profile-odd"))
        try:
            viewport(browser, 1280)
            check_load(browser, url)
            check_period_table(browser, "days-table", odd_figures["days"])
            names = [h for h, _ in table_rows(browser, "interfaces-table")]
            for name in ("eth0", "<b>&x\"'", "e\\x80", "c\\xC2\\x85\\xEF\\xB7\\x90"):
                check(name in names, "the interface %r is shown as written: %s" % (name, names))
            check(len(names) == 4, "--exclude leaves an interface out of the page too: %s" % names)
            cell = browser.find_element(By.CSS_SELECTOR, "#days-table tfoot td")
            check(cell.text == exact(cell), "--bytes shows exact bytes: %r" % cell.text)
            check(browser.find_elements(By.ID, "month") == [], "no cap, no billing month against it")
        finally:
            browser.quit()
    finally:
        shutil.rmtree(work, ignore_errors=True)

    check_young_log(stats)
    print("screenshots in " + shots if args.shots else "screenshots taken")
    print("%d checks failed" % len(failures) if failures else "every check passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
