/* Object for the placeholder archives that stand in for the bundled libraries. */
int zelvaro_worker_build_placeholder(void) { return 0; }
