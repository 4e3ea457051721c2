"""The standard loader plugins."""
