library(talvenor)

# The report set as a person meets it: main.html opened in headless Chromium,
# driven through chromedriver's HTTP interface (plain sockets, no packages).
# One asynchronous script walks the menu, clicks every link, checks the
# report that lands in the right frame, its images and its collapse buttons,
# parses every page as XML, and hands back what it saw, one line per fact.

chromium_binary <- function() {
  for (name in c("chromium", "chromium-browser", "google-chrome")) {
    path <- Sys.which(name)
    if (nzchar(path)) return(unname(path))
  }
  ""
}

chromium_args <- function(profile) {
  args <- c("--headless", "--disable-gpu", "--disable-background-networking",
            "--disable-component-update", "--disable-sync", "--no-first-run",
            "--disable-dev-shm-usage", "--allow-file-access-from-files",
            "--window-size=1400,1000", paste0("--user-data-dir=", profile))
  # the sandbox cannot start as root; everywhere else keep it
  if (identical(Sys.info()[["effective_user"]], "root")) args <- c(args, "--no-sandbox")
  args
}

file_url <- function(path) {
  path <- normalizePath(path, winslash = "/")
  paste0("file://", if (startsWith(path, "/")) "" else "/", utils::URLencode(path))
}

json_string <- function(x) {
  x <- gsub("\\\\", "\\\\\\\\", x)
  x <- gsub("\"", "\\\\\"", x)
  x <- gsub("\n", "\\\\n", x)
  x <- gsub("\t", "\\\\t", x)
  paste0("\"", x, "\"")
}

# One HTTP/1.1 exchange with chromedriver; returns the response body.
http_call <- function(port, method, path, body = NULL) {
  con <- socketConnection("127.0.0.1", port, blocking = TRUE, open = "r+b", timeout = 180)
  on.exit(close(con))
  payload <- if (is.null(body)) raw(0) else charToRaw(enc2utf8(body))
  head <- paste0(method, " ", path, " HTTP/1.1\r\nHost: 127.0.0.1:", port,
                 "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: ",
                 length(payload), "\r\nConnection: close\r\n\r\n")
  writeBin(c(charToRaw(head), payload), con)
  # the driver may keep the connection open: read the head, then exactly
  # Content-Length bytes
  header <- raw(0)
  while (length(header) < 4 || !identical(tail(header, 4), charToRaw("\r\n\r\n"))) {
    byte <- readBin(con, "raw", 1)
    if (length(byte) == 0) break
    header <- c(header, byte)
  }
  header <- rawToChar(header)
  length_field <- regmatches(header, regexpr("(?i)content-length: *[0-9]+", header, perl = TRUE))
  if (length(length_field) == 0) return("")
  size <- as.numeric(sub("^.*: *", "", length_field))
  body <- raw(0)
  while (length(body) < size) {
    chunk <- readBin(con, "raw", size - length(body))
    if (length(chunk) == 0) break
    body <- c(body, chunk)
  }
  rawToChar(body)
}

start_chromedriver <- function() {
  driver <- Sys.which("chromedriver")
  for (attempt in 1:5) {
    # not from R's generator: tests seed it, and every session running this
    # file at once would pick the same port and talk to another's driver
    port <- 20000L + (Sys.getpid() * 31L + attempt * 7919L) %% 20000L
    pid <- suppressWarnings(as.integer(system(
      sprintf("'%s' --port=%d >/dev/null 2>&1 & echo $!", driver, port), intern = TRUE)))
    for (wait in 1:50) {
      status <- tryCatch(suppressWarnings(http_call(port, "GET", "/status")),
                         error = function(e) "")
      if (grepl("\"ready\":true", status, fixed = TRUE)) return(list(port = port, pid = pid))
      Sys.sleep(0.1)
    }
    tools::pskill(pid)
  }
  stop("chromedriver did not start")
}

# Opens `url` in a new browser session, runs `script` (asynchronous: it calls
# its last argument with a string) and returns that string.
browse <- function(url, script) {
  driver <- start_chromedriver()
  on.exit(tools::pskill(driver$pid), add = TRUE)
  profile <- tempfile("chromium_profile_")
  dir.create(profile)
  on.exit(unlink(profile, recursive = TRUE, force = TRUE), add = TRUE)
  options <- paste0("{\"capabilities\":{\"alwaysMatch\":{\"goog:chromeOptions\":{",
                    "\"binary\":", json_string(chromium_binary()), ",\"args\":[",
                    paste(vapply(chromium_args(profile), json_string, ""), collapse = ","),
                    "]}}}}")
  created <- http_call(driver$port, "POST", "/session", options)
  session <- regmatches(created, regexpr("\"sessionId\":\"[^\"]+\"", created))
  if (length(session) == 0) stop("no browser session: ", created)
  session <- sub("^\"sessionId\":\"([^\"]+)\"$", "\\1", session)
  base <- paste0("/session/", session)
  on.exit(http_call(driver$port, "DELETE", base), add = TRUE, after = FALSE)
  http_call(driver$port, "POST", paste0(base, "/timeouts"), "{\"script\":120000}")
  http_call(driver$port, "POST", paste0(base, "/url"), paste0("{\"url\":", json_string(url), "}"))
  answer <- http_call(driver$port, "POST", paste0(base, "/execute/async"),
                      paste0("{\"script\":", json_string(script), ",\"args\":[]}"))
  value <- regmatches(answer, regexpr("\"value\":\"[^\"]*\"", answer))
  if (length(value) == 0) stop("the browser script failed: ", answer)
  sub("^\"value\":\"([^\"]*)\"$", "\\1", value)
}

# Runs inside main.html; hands back one line per fact, tab-separated fields.
browser_checks <- 'var done = arguments[arguments.length - 1];
var lines = [];
function log() { lines.push(Array.prototype.slice.call(arguments).join("\\t")); }
function finish() { lines.push("END"); done(lines.map(encodeURIComponent).join(",")); }
function later(check, then, left) {
  if (left === undefined) left = 300;
  var value = null;
  try { value = check(); } catch (e) { value = null; }
  if (value) { then(value); return; }
  if (left <= 0) { log("TIMEOUT", String(check).slice(0, 100).replace(/\\s+/g, " ")); finish(); return; }
  setTimeout(function () { later(check, then, left - 1); }, 50);
}
function ready(doc) {
  if (!doc || doc.readyState !== "complete") return false;
  for (var i = 0; i < doc.images.length; i++) if (!doc.images[i].complete) return false;
  return true;
}
function xml_check(url) {
  var request = new XMLHttpRequest();
  request.open("GET", url, false);
  request.overrideMimeType("text/plain");
  request.send(null);
  var doc = new DOMParser().parseFromString(request.responseText, "application/xhtml+xml");
  var errors = doc.getElementsByTagName("parsererror");
  log("XML", url, errors.length ? errors[0].textContent.replace(/\\s+/g, " ").slice(0, 300) : "ok");
}
function hidden(element) { return element.offsetParent === null; }
function check_buttons(index, doc) {
  var buttons = doc.getElementsByTagName("button");
  log("BUTTONS", index, buttons.length);
  for (var k = 0; k < buttons.length; k++) {
    var button = buttons[k];
    var holder = button.parentNode;
    var before = holder.offsetHeight;
    var title = holder.firstElementChild;
    button.click();
    var collapsed = holder.offsetHeight;
    var all_hidden = true;
    var blocks = 0;
    for (var node = button.nextElementSibling; node; node = node.nextElementSibling) {
      blocks++;
      if (!hidden(node)) all_hidden = false;
    }
    var collapsed_text = button.textContent;
    var title_shown = !hidden(title);
    button.click();
    var restored_visible = true;
    for (var node2 = button.nextElementSibling; node2; node2 = node2.nextElementSibling)
      if (hidden(node2)) restored_visible = false;
    log("BUTTON", index, k, before, collapsed, blocks, all_hidden, title_shown, collapsed_text,
        holder.offsetHeight, restored_visible, button.textContent);
  }
}
function visit(frames, links, index) {
  if (index >= links.length) { finish(); return; }
  var link = links[index];
  var previous = frames[1].contentDocument;
  link.click();
  later(function () {
    var doc = frames[1].contentDocument;
    return doc !== previous && doc.location.href === link.href && ready(doc) ? doc : null;
  }, function (doc) {
    var h1 = doc.getElementsByTagName("h1");
    log("REPORT", index, doc.location.href, doc.title, h1.length ? h1[0].textContent : "");
    for (var i = 0; i < doc.images.length; i++) {
      var image = doc.images[i];
      var anchor = image.parentNode;
      // a click on a figure opens the image itself, at full size
      var opens = anchor.tagName.toLowerCase() === "a" && anchor.href === image.src;
      log("IMG", index, image.getAttribute("src"), image.src, image.naturalWidth, opens,
          image.width, image.height);
    }
    var top = doc.getElementById("smallest_p");
    if (top) {
      var cells = [];
      for (var r = 1; r < top.rows.length; r++) cells.push(top.rows[r].cells.length);
      log("TOP", index, top.rows.length - 1, cells.join(" "), top.rows[0].textContent);
    }
    var studies = doc.getElementById("studies");
    if (studies) {
      var marked = 0;
      for (var s = 1; s < studies.rows.length; s++)
        if (studies.rows[s].className === "standsout") marked++;
      log("STUDIES", index, studies.rows.length - 1, marked, studies.rows[0].cells.length,
          h1.length ? h1[0].textContent : "");
    }
    var panel = doc.getElementById("reference_counts");
    if (panel) log("PANEL", index, panel.rows.length - 1, panel.rows[2].cells[1].textContent);
    check_buttons(index, doc);
    xml_check(link.href);
    visit(frames, links, index + 1);
  });
}
later(function () {
  var frames = document.getElementsByTagName("frame");
  return frames.length === 2 && ready(frames[0].contentDocument) &&
    ready(frames[1].contentDocument) ? frames : null;
}, function (frames) {
  var menu = frames[0].contentDocument;
  log("MAIN", document.title, frames[1].name, frames[1].contentDocument.location.href);
  var links = menu.getElementsByTagName("a");
  for (var i = 0; i < links.length; i++)
    log("LINK", i, links[i].textContent, links[i].href, links[i].getAttribute("target"));
  xml_check(document.location.href);
  xml_check(menu.location.href);
  visit(frames, links, 0);
});
'

# Fields of the lines with the given tag, as a character matrix.
harness_rows <- function(lines, tag) {
  rows <- strsplit(lines[startsWith(lines, paste0(tag, "\t"))], "\t", fixed = TRUE)
  if (length(rows) == 0) return(matrix(character(0), nrow = 0, ncol = 0))
  do.call(rbind, lapply(rows, function(r) r[-1]))
}

browse_report_set <- function(main_html) {
  value <- browse(file_url(main_html), browser_checks)
  vapply(strsplit(value, ",", fixed = TRUE)[[1]], utils::URLdecode, "", USE.NAMES = FALSE)
}

# A plain headless run (for the screenshot), stopped after `timeout` seconds.
run_chromium <- function(args, timeout = 120) {
  profile <- tempfile("chromium_profile_")
  dir.create(profile)
  on.exit(unlink(profile, recursive = TRUE, force = TRUE))
  command <- chromium_binary()
  args <- c(chromium_args(profile), args)
  if (nzchar(Sys.which("timeout"))) {
    args <- c(as.character(timeout), command, args)
    command <- Sys.which("timeout")
  }
  suppressWarnings(system2(command, args, stdout = FALSE, stderr = FALSE))
}

artifact_dir <- function() {
  dir <- Sys.getenv("TALVENOR_TEST_ARTIFACTS", file.path(tempdir(), "talvenor-artifacts"))
  dir.create(dir, showWarnings = FALSE, recursive = TRUE)
  dir
}

test_that("the report set works in a real browser", {
  skip_on_os("windows")
  skip_if_not(nzchar(chromium_binary()) && nzchar(Sys.which("chromedriver")),
              "Chromium or chromedriver is not available")
  extdata <- system.file("extdata", package = "talvenor")
  expect_true(file.exists(file.path(extdata, "example_script.txt")))

  run <- tempfile("browser_")
  dir.create(run)
  file.copy(list.files(extdata, full.names = TRUE), run)
  old <- setwd(run)
  on.exit(setwd(old), add = TRUE)
  # write the reports one directory down, so the image links must be taken
  # from the report's own directory
  script <- readLines("example_script.txt")
  script <- sub("^PREFIX .*", "PREFIX results/qc_", script)
  writeLines(script, "browser_script.txt")
  dir.create("results")
  # a panel with frequencies, made from the studies
  study <- do.call(rbind, lapply(sprintf("study%d.txt.gz", 1:3), function(f)
    read.delim(gzfile(f), stringsAsFactors = FALSE)))
  study <- study[complete.cases(study[c("CHR", "POS", "EA", "NEA", "EAF")]), ]
  study <- study[!duplicated(study[c("CHR", "POS")]), ]
  study <- study[order(study$CHR, study$POS), ]
  con <- gzfile("panel_af.vcf.gz", "wb")
  writeLines(c("##fileformat=VCFv4.2", "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO",
               sprintf("%s\t%d\t%s\t%s\t%s\t.\tPASS\tAF=%s", study$CHR, study$POS, study$SNPID,
                       study$NEA, study$EA, study$EAF)), con)
  close(con)
  result <- suppressWarnings(quality_check("browser_script.txt", quiet = TRUE,
                                           reference = "panel_af.vcf.gz"))
  expect_true(all(file.exists(result$report)))
  main <- attr(result, "main")
  expect_identical(normalizePath(main), normalizePath(file.path("results", "main.html")))

  lines <- browse_report_set(main)
  expect_identical(tail(lines, 1), "END")
  expect_false(any(startsWith(lines, "TIMEOUT")), info = paste(lines, collapse = "\n"))

  # the menu lists every file, then the between-study pages
  links <- harness_rows(lines, "LINK")
  expect_identical(links[, 2], c(result$file, "Between-Study Comparisons", "Studies Compared"))
  expect_true(all(links[, 4] == "trait"))
  main_row <- harness_rows(lines, "MAIN")
  expect_identical(main_row[1, 2], "trait")
  expect_identical(main_row[1, 3], links[1, 3])

  # each link lands in the right frame with its own report
  reports <- harness_rows(lines, "REPORT")
  expect_identical(reports[, 2], links[, 3])
  expect_true(all(reports[, 3] == "Talvenor 0.1.0"))
  expect_true(all(endsWith(reports[seq_len(nrow(result)), 2], basename(result$report))))

  # every image exists and decodes, in every report and the between-study page
  images <- harness_rows(lines, "IMG")
  for (i in seq_len(nrow(links))) {
    shown <- images[images[, 1] == as.character(i - 1), , drop = FALSE]
    expect_gt(nrow(shown), 0)
    expect_true(all(as.numeric(shown[, 4]) > 0), info = paste(shown[, 2], collapse = " "))
  }
  # the gallery's QQ plots and the column figures are both there
  expect_true(any(grepl("qqplot_MAF\\.png$", images[, 2])))
  expect_true(any(grepl("_BETA\\.png$", images[, 2])))
  expect_false(any(grepl("results/", images[, 2], fixed = TRUE)))
  expect_true(all(images[, 5] == "true"), info = paste(images[images[, 5] != "true", 2], collapse = " "))
  # every figure shows at 400x300, the Manhattan plot twice as wide, the
  # frequencies against the panel square, the studies compared at 500x400
  manhattan <- grepl("_manhattan\\.png$", images[, 2])
  pvalue_check <- grepl("_pvalue_check\\.png$", images[, 2])
  panel <- grepl("_reference_af\\.png$", images[, 2])
  studies <- images[, 2] == "studies_se.png"
  expect_equal(sum(panel), nrow(result))
  expect_true(all(images[panel, 6] == "400" & images[panel, 7] == "400"))
  expect_equal(sum(studies), 1)
  expect_true(all(images[studies, 6] == "500" & images[studies, 7] == "400"))
  qq_or_column <- !manhattan & !pvalue_check & !panel & !studies & !grepl("^boxplots_", images[, 2])
  expect_true(all(images[qq_or_column, 6] == "400" & images[qq_or_column, 7] == "300"))
  # and each report the binned figure of its p-value check, nearly square
  expect_equal(sum(pvalue_check), nrow(result))
  expect_true(all(images[pvalue_check, 6] == "440" & images[pvalue_check, 7] == "400"))
  # each report has its Manhattan plot and the table of its ten smallest p-values
  expect_equal(sum(manhattan), nrow(result))
  expect_true(all(images[manhattan, 6] == "800" & images[manhattan, 7] == "300"))
  top <- harness_rows(lines, "TOP")
  expect_identical(top[, 1], as.character(seq_len(nrow(result)) - 1))
  expect_true(all(top[, 2] == "10"))
  expect_true(all(top[, 3] == paste(rep("4", 10), collapse = " ")))
  expect_true(all(top[, 4] == "MarkerChromosomePositionP-value"))

  # each report has its panel section; the studies page has one row per
  # study and marks study3 (its lambda is 1.17)
  panel_rows <- harness_rows(lines, "PANEL")
  expect_identical(panel_rows[, 1], as.character(seq_len(nrow(result)) - 1))
  expect_true(all(as.numeric(panel_rows[, 3]) > 0))
  studies_rows <- harness_rows(lines, "STUDIES")
  expect_equal(nrow(studies_rows), 1)
  expect_identical(studies_rows[1, 1], as.character(nrow(links) - 1))
  expect_identical(studies_rows[1, 2], as.character(nrow(result)))
  expect_identical(studies_rows[1, 3], "1")
  expect_identical(studies_rows[1, 5], "Studies compared")

  # every button collapses its subsection and restores it
  buttons <- harness_rows(lines, "BUTTON")
  expect_gt(nrow(buttons), 0)
  before <- as.numeric(buttons[, 3])
  expect_true(all(as.numeric(buttons[, 4]) < before))
  expect_true(all(as.numeric(buttons[, 5]) > 0))
  expect_true(all(buttons[, 6] == "true"))
  expect_true(all(buttons[, 7] == "true"))
  expect_true(all(buttons[, 8] == "+"))
  expect_equal(as.numeric(buttons[, 9]), before)
  expect_true(all(buttons[, 10] == "true"))
  expect_true(all(buttons[, 11] == "-"))

  # every page is well-formed XML
  xml <- harness_rows(lines, "XML")
  expect_equal(nrow(xml), 2 + nrow(links))
  expect_true(all(xml[, 2] == "ok"), info = paste(xml[xml[, 2] != "ok", ], collapse = "\n"))

  shot <- file.path(artifact_dir(), "report.png")
  run_chromium(c("--hide-scrollbars",
                 paste0("--screenshot=", shot), file_url(main)))
  expect_true(file.exists(shot))
})

test_that("hostile file names and abbreviations stay text in every page", {
  skip_on_os("windows")
  skip_if_not(nzchar(chromium_binary()) && nzchar(Sys.which("chromedriver")),
              "Chromium or chromedriver is not available")
  extdata <- system.file("extdata", package = "talvenor")
  run <- tempfile("browser_hostile_")
  dir.create(run)
  old <- setwd(run)
  on.exit(setwd(old), add = TRUE)
  # a name with every character that means something in markup, and an
  # abbreviation that would close an attribute and add an event handler
  hostile <- "cases&controls'\"<b>.txt.gz"
  file.copy(file.path(extdata, "study1.txt.gz"), hostile)
  file.copy(file.path(extdata, "study2.txt.gz"), "study2.txt.gz")
  script <- readLines(file.path(extdata, "example_script.txt"))
  script <- script[!startsWith(script, "PROCESS")]
  writeLines(c(script, paste("PROCESS", hostile),
               "PROCESS study2.txt.gz \"onerror=\"document.title='PWNED';x="),
             "hostile_script.txt")
  result <- quality_check("hostile_script.txt", quiet = TRUE)
  expect_true(all(file.exists(result$report)))

  lines <- browse_report_set(attr(result, "main"))
  expect_identical(tail(lines, 1), "END")
  expect_false(any(startsWith(lines, "TIMEOUT")), info = paste(lines, collapse = "\n"))
  links <- harness_rows(lines, "LINK")
  expect_identical(links[, 2], c(result$file, "Between-Study Comparisons", "Studies Compared"))
  # no handler ran: every report keeps its title, and every image loads
  reports <- harness_rows(lines, "REPORT")
  expect_true(all(reports[, 3] == "Talvenor 0.1.0"), info = paste(reports[, 3], collapse = " "))
  images <- harness_rows(lines, "IMG")
  expect_gt(nrow(images), 0)
  expect_true(all(as.numeric(images[, 4]) > 0), info = paste(images[, 2], collapse = "\n"))
  expect_true(any(grepl("onerror", images[, 2], fixed = TRUE)))
  xml <- harness_rows(lines, "XML")
  expect_equal(nrow(xml), 2 + nrow(links))
  expect_true(all(xml[, 2] == "ok"), info = paste(xml[xml[, 2] != "ok", ], collapse = "\n"))
})
