#pragma once

// The decimal separator of the user's current regional settings. It is read on every call, so a change
// the user makes while the program runs shows in the next size text.
wchar_t DecimalSeparator();
