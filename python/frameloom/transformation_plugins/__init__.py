"""The standard transformation plugins."""
