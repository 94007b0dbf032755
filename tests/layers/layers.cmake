# Two layers, high above low, for the test that an upward include is refused.
set(LAYERS low high)
set(REACHES_low low)
set(REACHES_high high low)
