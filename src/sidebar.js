// The sidebar on a narrow window, where it slides over the main area: the menu button and the
// backdrop toggle it, and it gives way when a view takes the main area.
'use strict';

function toggleSidebar() {
  el('sidebar').classList.toggle('open');
  el('sidebarBackdrop').classList.toggle('show');
}

function closeSidebarMobile() {
  if (window.innerWidth > 768) return;
  el('sidebar').classList.remove('open');
  el('sidebarBackdrop').classList.remove('show');
  // The keyboard would be left inside a sidebar that is off screen: it goes on to what opened.
  if (el('sidebar').contains(document.activeElement)) el('mainArea').focus();
}
