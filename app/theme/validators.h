#pragma once

// The field rules live with the records' validation; this header is the theme's door to them.
#include "classes/validation/kv_email_validator.h"
