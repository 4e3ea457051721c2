"""Notebook integration: display hook, enable/disable, error log."""
