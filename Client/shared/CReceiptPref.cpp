#include "CReceiptPref.h"

// The record is a plain value; everything lives in the header.
