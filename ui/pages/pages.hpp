#pragma once

// The window's side pages. Each page lives in its own files of this folder and is built by the
// window over the small interfaces it declares, so a page can be tested without the window.
namespace tavlen::pages {}
