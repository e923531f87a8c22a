// Removed once the headless platform has sources of its own.
