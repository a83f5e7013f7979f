// Buttons of the quality-check reports.
//
// minmax(button) collapses the subsection that holds the button (everything
// after the button is hidden, the title stays) or, pressed again, restores it.
// The state lives on the button itself so several subsections work alone.
function minmax(button) {
  var holder = button.parentNode;
  if (!holder) {
    return;
  }
  var collapse = button.getAttribute("data-collapsed") !== "true";
  for (var node = button.nextSibling; node; node = node.nextSibling) {
    if (node.nodeType === 1) {
      node.style.display = collapse ? "none" : "";
    }
  }
  button.setAttribute("data-collapsed", collapse ? "true" : "false");
  button.setAttribute("title", collapse ? "Show this part" : "Hide this part");
  button.textContent = collapse ? "+" : "-";
}
