/* The baseline of the start-up bench: a process that does nothing. */
int main(void) { return 0; }
